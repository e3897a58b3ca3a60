import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import type { Plugin } from 'vite';

const MODULE_ID = 'virtual:app-icon';
const RESOLVED_ID = '\0' + MODULE_ID;
const PAGE_ICON_PATH = '/app-icon.png';

/**
 * The application icon lives with the shell's icons; the page needs it twice: as the hashed
 * brand image the script imports (`virtual:app-icon`) and at the fixed address its icon links use.
 */
export function appIcon(source: URL): Plugin {
  const sourcePath = fileURLToPath(source);
  let serving = false;
  return {
    name: 'veldane-app-icon',
    configResolved(config) {
      serving = config.command === 'serve';
    },
    resolveId(id) {
      return id === MODULE_ID ? RESOLVED_ID : null;
    },
    load(id) {
      if (id !== RESOLVED_ID) return null;
      this.addWatchFile(sourcePath);
      if (serving) return `export default ${JSON.stringify(PAGE_ICON_PATH)};`;
      const reference = this.emitFile({ type: 'asset', name: 'app-icon.png', source: readFileSync(sourcePath) });
      return `export default import.meta.ROLLUP_FILE_URL_${reference};`;
    },
    generateBundle() {
      this.emitFile({ type: 'asset', fileName: 'app-icon.png', source: readFileSync(sourcePath) });
    },
    configureServer(server) {
      server.middlewares.use(PAGE_ICON_PATH, (_request, response) => {
        response.setHeader('Content-Type', 'image/png');
        response.end(readFileSync(sourcePath));
      });
    },
  };
}
