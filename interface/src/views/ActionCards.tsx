/** The three things a cleanup can do to each match, one card each, with a tooltip saying how. */
import { useId } from 'preact/hooks';
import { Info, PencilLine, Trash2, WandSparkles, type LucideIcon } from 'lucide-preact';
import type { CleanupAction } from '../core/types';

interface ActionCard {
  action: CleanupAction;
  title: string;
  help: string;
  Glyph: LucideIcon;
}

const CARDS: readonly ActionCard[] = [
  { action: 'edit', title: 'Replace text', help: 'Swap old text for a short removal note.', Glyph: PencilLine },
  { action: 'delete', title: 'Delete', help: 'Delete the content without replacing first.', Glyph: Trash2 },
  { action: 'editDelete', title: 'Replace + delete', help: 'Overwrite first, then remove the item.', Glyph: WandSparkles },
];

interface ActionCardsProps {
  action: CleanupAction;
  disabled: boolean;
  /** Why no card applies to what is chosen; the cards are then disabled and this is said. */
  notApplicable?: string | null;
  onChoose: (action: CleanupAction) => void;
}

export function ActionCards({ action, disabled, notApplicable, onChoose }: ActionCardsProps) {
  const noteId = useId();
  return (
    <>
      <div class="action-cards" role="group" aria-label="What should Veldane do?" aria-describedby={notApplicable ? noteId : undefined}>
        {CARDS.map((card) => (
          <ActionCardButton
            key={card.action}
            card={card}
            active={!notApplicable && card.action === action}
            disabled={disabled || Boolean(notApplicable)}
            onChoose={onChoose}
          />
        ))}
      </div>
      {notApplicable && (
        <p class="cleanup-note cleanup-note-info" id={noteId}>
          {notApplicable}
        </p>
      )}
    </>
  );
}

function ActionCardButton({ card, active, disabled, onChoose }: { card: ActionCard; active: boolean; disabled: boolean; onChoose: (action: CleanupAction) => void }) {
  const tipId = useId();
  const { Glyph } = card;
  return (
    <div class="action-card-slot">
      <button
        type="button"
        class="action-card"
        aria-pressed={active}
        aria-describedby={tipId}
        disabled={disabled}
        onClick={() => onChoose(card.action)}
      >
        <Glyph size={19} class="action-card-glyph" />
        <span class="action-card-title">{card.title}</span>
        <Info size={15} class="action-card-info" />
      </button>
      <span class="action-tip" role="tooltip" id={tipId}>
        {card.help}
      </span>
    </div>
  );
}
