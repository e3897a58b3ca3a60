#include "entry.h"

int main() { return veldane::run(); }
