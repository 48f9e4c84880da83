// The skin of the account chosen in the sidebar, for the sidebar's stage and the skins screen.
import { STEVE, SkinsApi } from './skins.js';

export function accountKey(account) {
  if (!account) return 'none';
  if (account.kind === 'microsoft') return 'ms:' + account.uuid;
  if (account.kind === 'ely') return 'ely:' + account.name;
  return 'off:' + account.name;
}

const activeCape = (profile) => profile?.capes?.find((c) => c.active)?.dataUrl ?? null;

export class CurrentSkinStore {
  url = $state(STEVE);
  variant = $state('classic');
  cape = $state(null);
  loadedFor = $state('');
  pending = $state('');

  constructor(api = SkinsApi) {
    this.api = api;
  }

  set(account, url, variant, cape) {
    this.loadedFor = accountKey(account);
    this.url = url;
    this.variant = variant;
    this.cape = cape;
  }

  async sync(account, force = false) {
    const k = accountKey(account);
    if (!force && (k === this.loadedFor || k === this.pending)) return;
    this.pending = k;
    const still = () => this.pending === k;
    if (account?.kind === 'ely') {
      const r = await this.api.ely(account.name).catch(() => null);
      if (!still()) return;
      const url = r?.skinDataUrl;
      this.set(account, url || STEVE, url ? r.skinVariant : 'classic', activeCape(r));
    } else if (account?.kind === 'microsoft' && account.uuid) {
      try {
        const p = await this.api.profile(account.uuid);
        if (!still()) return;
        this.set(account, p?.skinDataUrl ?? null, p?.skinVariant ?? 'classic', activeCape(p));
      } catch {
        if (still()) this.set(account, STEVE, 'classic', null);
      }
    } else if (still()) this.set(account, STEVE, 'classic', null);
    if (still()) this.pending = '';
  }
}

export const CurrentSkin = new CurrentSkinStore();
