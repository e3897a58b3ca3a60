/** An item's small labels: where, when, score and replies. */
import { ArrowBigUp } from 'lucide-preact';
import type { MetaPart } from '../words/format';

export function MetaParts({ parts }: { parts: readonly MetaPart[] }) {
  if (parts.length === 0) return null;
  return (
    <ul class="meta-parts">
      {parts.map((part) =>
        part.icon === 'upvote' ? (
          <li key={part.id} class="meta-part meta-part-upvote" aria-label={`${part.label} upvotes`}>
            <ArrowBigUp size={13} fill="currentColor" />
            {part.label}
          </li>
        ) : (
          <li key={part.id} class="meta-part">
            {part.label}
          </li>
        ),
      )}
    </ul>
  );
}
