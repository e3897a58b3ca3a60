import { LoaderCircle } from 'lucide-preact';

export function Spinner({ size }: { size: number }) {
  return <LoaderCircle size={size} class="spin" />;
}
