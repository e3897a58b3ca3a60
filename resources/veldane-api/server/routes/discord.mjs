// Discord is not part of this version; its endpoints say so plainly instead of pretending.
import { HttpError } from '../http-kit.mjs';

const NOT_SET_UP = 'Discord is not set up in this version of Veldane.';

const refuse = () => {
  throw new HttpError(501, NOT_SET_UP);
};

export function discordRoutes() {
  return {
    'GET /api/discord/config': () => ({ configured: false, botTokenConfigured: false, message: NOT_SET_UP }),
    'GET /api/discord/status': () => ({ botTokenConfigured: false, account: null, guilds: [], message: NOT_SET_UP }),
    'GET /api/discord/items': refuse,
    'POST /api/discord/delete': refuse,
    'GET /api/local-browser/discord/status': () => ({ available: false, message: NOT_SET_UP }),
  };
}
