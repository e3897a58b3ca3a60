#pragma once
// One value per type, shared by every thread that holds the application handle.

#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace veldane::platform {

class StateRegistry {
public:
    // The first registration of a type wins; a later value is handed back so the caller
    // decides how it is disposed of (an owner's destructor may have work to do).
    template <class T>
    std::unique_ptr<T> manage(std::unique_ptr<T> value) {
        std::lock_guard lock(mutex_);
        auto [it, inserted] = values_.try_emplace(std::type_index(typeid(T)));
        if (!inserted) return value;
        it->second = std::shared_ptr<T>(std::move(value));
        return nullptr;
    }

    template <class T>
    std::shared_ptr<T> find() const {
        std::lock_guard lock(mutex_);
        auto it = values_.find(std::type_index(typeid(T)));
        if (it == values_.end()) return nullptr;
        return std::static_pointer_cast<T>(it->second);
    }

    // Destroys every registered value (on the calling thread).
    void clear() {
        std::unordered_map<std::type_index, std::shared_ptr<void>> doomed;
        {
            std::lock_guard lock(mutex_);
            doomed.swap(values_);
        }
    }

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace veldane::platform
