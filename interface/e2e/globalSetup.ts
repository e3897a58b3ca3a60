import { ensureBuilt, ensureScreenshotPagesBuilt } from './build';

export default function setup(): void {
  ensureBuilt();
  ensureScreenshotPagesBuilt();
}
