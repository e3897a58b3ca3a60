/** The bar over every view: the account switcher with its menu, and "Start cleanup". */
import { ChevronDown, CircleCheck, Plus } from 'lucide-preact';
import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import type { ServiceId } from '../core/types';
import { accountLabel } from '../words/format';
import { REDDIT_UNREACHABLE_NOTE } from '../words/serviceReach';
import { serviceLabels } from '../core/text';
import { useAccounts, useNavigation, useRedditApp, useServiceReach } from '../store/context';
import { ServiceDot } from './parts';

/** Moves focus between the menu's items. */
function focusItem(menu: HTMLElement | null, move: (index: number, count: number) => number): void {
  const items = Array.from(menu?.querySelectorAll<HTMLElement>('[role="menuitem"]') ?? []);
  if (items.length === 0) return;
  const current = items.indexOf(document.activeElement as HTMLElement);
  items[(move(current, items.length) + items.length) % items.length]?.focus();
}

const menuKeys: Record<string, (index: number, count: number) => number> = {
  ArrowDown: (index) => index + 1,
  ArrowUp: (index) => (index < 0 ? -1 : index - 1),
  Home: () => 0,
  End: (_index, count) => count - 1,
};

export function TopBar() {
  const accounts = useAccounts();
  const navigation = useNavigation();
  // Said in the title only, so the switcher's accessible name stays the account; the title also
  // holds the whole name, which a narrow switcher cuts.
  const sampleNotice = useRedditApp().sampleNotice.value;
  const reach = useServiceReach();
  const serviceUnanswered = reach.unanswered.value;
  const redditUnreachable = reach.redditUnreachable.value;
  const unreachable = (service: ServiceId | undefined) => service === 'reddit' && redditUnreachable;
  const [open, setOpen] = useState(false);
  const switcher = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);
  const selected = accounts.selectedAccount.value;

  // Opening from the keyboard puts focus on the first item, as menu buttons do.
  const openAndFocus = () => {
    setOpen(true);
    requestAnimationFrame(() => focusItem(menu.current, () => 0));
  };

  // However it was opened, Escape and a press outside close it, from the moment it is drawn.
  useLayoutEffect(() => {
    if (!open) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      event.preventDefault();
      setOpen(false);
      switcher.current?.focus();
    };
    const onPress = (event: PointerEvent) => {
      const target = event.target as Node | null;
      if (target && (menu.current?.contains(target) || switcher.current?.contains(target))) return;
      setOpen(false);
    };
    document.addEventListener('keydown', onKey);
    document.addEventListener('pointerdown', onPress);
    return () => {
      document.removeEventListener('keydown', onKey);
      document.removeEventListener('pointerdown', onPress);
    };
  }, [open]);

  const choose = (action: () => void) => {
    setOpen(false);
    action();
  };

  return (
    <div class="top-bar">
      <div class="account-switcher-wrap">
        <button
          ref={switcher}
          id="account-switcher"
          type="button"
          class="account-switcher"
          title={[accountLabel(selected, serviceUnanswered), unreachable(selected?.service) && REDDIT_UNREACHABLE_NOTE, sampleNotice].filter(Boolean).join('\n')}
          aria-haspopup="menu"
          aria-expanded={open}
          aria-controls={open ? 'account-menu' : undefined}
          onClick={(event) => (open ? setOpen(false) : event.detail === 0 ? openAndFocus() : setOpen(true))}
          onKeyDown={(event) => {
            if (event.key !== 'ArrowDown' || open) return;
            event.preventDefault();
            openAndFocus();
          }}
        >
          <ServiceDot service={selected?.service ?? 'none'} unreachable={unreachable(selected?.service)} />
          <span class="account-switcher-label">{accountLabel(selected, serviceUnanswered)}</span>
          <ChevronDown size={16} />
        </button>
        {open && (
          <div
            ref={menu}
            id="account-menu"
            class="account-menu"
            role="menu"
            aria-labelledby="account-switcher"
            onKeyDown={(event) => {
              const move = menuKeys[event.key];
              if (!move) return;
              event.preventDefault();
              focusItem(menu.current, move);
            }}
          >
            {accounts.visibleAccounts.value.map((account) => {
              const isSelected = account.id === selected?.id;
              return (
                <button
                  key={account.id}
                  type="button"
                  role="menuitem"
                  class="account-menu-item"
                  aria-current={isSelected ? 'true' : undefined}
                  onClick={() => choose(() => accounts.selectAccount(account.id))}
                >
                  <ServiceDot service={account.service} unreachable={unreachable(account.service)} />
                  <span class="account-menu-text">
                    <strong>{accountLabel(account)}</strong>
                    <small>
                      {serviceLabels[account.service]} - {account.status}
                    </small>
                  </span>
                  {isSelected && <CircleCheck class="account-menu-check" size={17} />}
                </button>
              );
            })}
            <button type="button" role="menuitem" class="account-menu-manage" onClick={() => choose(accounts.manageAccounts)}>
              Manage accounts
            </button>
          </div>
        )}
      </div>
      <button type="button" class="button button--primary" onClick={() => navigation.changeView('cleanup')}>
        <Plus size={17} />
        Start cleanup
      </button>
    </div>
  );
}
