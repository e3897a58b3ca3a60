/** The export reader's own thread, so that reading a large export leaves the page free. */
import { readRedditExport, type ByteSource } from '../core/redditExport';
import type { ReaderMessage } from './exportReading';

const answer = (message: ReaderMessage) => postMessage(message);

addEventListener('message', (event: MessageEvent<{ files: ByteSource[] }>) => {
  void readRedditExport(event.data.files, (progress) => answer({ progress })).then((reading) => answer({ reading }));
});
