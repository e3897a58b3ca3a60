// @vitest-environment happy-dom
import { act, cleanup, render } from '@testing-library/preact';
import { useRef } from 'preact/hooks';
import { afterEach, describe, expect, it } from 'vitest';
import { useFocusHandOver } from '../src/views/focusHandOver';

let handOver: (next: string) => void = () => {};

function Controls({ runDisabled }: { runDisabled: boolean }) {
  const container = useRef<HTMLDivElement>(null);
  handOver = useFocusHandOver(container);
  return (
    <div ref={container}>
      <button type="button" data-control="run" disabled={runDisabled}>
        Run
      </button>
      <button type="button">Elsewhere</button>
    </div>
  );
}

afterEach(cleanup);

describe('the focus hand-over', () => {
  it('keeps waiting while the pressed control is the one named next, drawn as it was, and follows it through its disabled spell', async () => {
    const { rerender, getByText } = render(<Controls runDisabled={false} />);
    const run = getByText('Run');
    run.focus();
    handOver('run');
    // Drawn once more before the run starts; then disabled, which takes the focus away as a browser does.
    await act(() => rerender(<Controls runDisabled={false} />));
    run.blur();
    await act(() => rerender(<Controls runDisabled={true} />));
    await act(() => rerender(<Controls runDisabled={false} />));
    expect(document.activeElement).toBe(run);
  });

  it('gives up once the person has moved the focus elsewhere', async () => {
    const { rerender, getByText } = render(<Controls runDisabled={false} />);
    getByText('Run').focus();
    handOver('run');
    await act(() => rerender(<Controls runDisabled={true} />));
    getByText('Elsewhere').focus();
    await act(() => rerender(<Controls runDisabled={false} />));
    expect(document.activeElement).toBe(getByText('Elsewhere'));
  });
});
