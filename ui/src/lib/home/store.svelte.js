// What several views show about the player: the library rows, the stored accounts, the launcher
// settings and the current account.
import { hasShell, invoke, listen } from '../bridge.js';
import { InstancesApi } from '../instances/api.js';

export const NICK_PATTERN = /^[a-zA-Z0-9_]{3,16}$/;
export const RESERVED_NICKS = ['k7kok7', 'kokoko', 'k7k7k7'];
export const HOME_PERSIST_EVENT = 'vorn-home-persist-updated';
export const AVATAR_BASE = 'https://mc-heads.net/avatar/';

export function isReservedNick(nick) {
  return RESERVED_NICKS.includes(String(nick ?? '').trim().toLowerCase());
}

export function avatarUrl(uuid, size = 64) {
  return AVATAR_BASE + uuid + '/' + size;
}

export async function loadAccounts() {
  if (!hasShell()) return [];
  try {
    const list = await invoke('accounts_list');
    return Array.isArray(list) ? list : [];
  } catch {
    return [];
  }
}

export function currentAccount(home, accounts) {
  if (!home) return null;
  if (home.selectedAccount) {
    const a = (accounts ?? []).find((x) => x.uuid === home.selectedAccount);
    if (a) return { name: a.name, kind: a.kind === 'ely' ? 'ely' : 'microsoft', uuid: a.uuid };
  }
  const selected = typeof home.selectedNick === 'string' ? home.selectedNick.trim() : '';
  const nick = selected || (Array.isArray(home.nicks) ? home.nicks[0] : '');
  return nick ? { name: nick, kind: 'offline' } : null;
}

/** Rows with a play time, favourites and copies; newest first, favourites first on a tie. */
export function recentRows(rows) {
  return rows
    .map((row, i) => ({ row, i }))
    .filter(({ row }) => row.lastPlayed || row.isFavorite || row.kind === 'copy')
    .sort(
      (a, b) =>
        (b.row.lastPlayed || 0) - (a.row.lastPlayed || 0) ||
        Number(!!b.row.isFavorite) - Number(!!a.row.isFavorite) ||
        a.i - b.i
    )
    .map(({ row }) => row);
}

export function lastPlayedRow(rows) {
  let best = null;
  for (const r of rows) if (r.lastPlayed && (!best || r.lastPlayed > best.lastPlayed)) best = r;
  return best;
}

// ---- the one writer of the launcher settings ----

let persistChain = Promise.resolve();

/**
 * Applies a patch to the stored launcher settings: loads them, applies the patch, saves the
 * whole record and tells the other views. Writes run one after another, so two views that save
 * different fields never undo each other. Resolves with the saved record.
 */
export function savePersist(patch, exec = invoke) {
  const run = persistChain.then(async () => {
    const stored = await exec('home_load');
    const state = { ...stored, ...patch };
    await exec('home_save', { state });
    if (typeof window !== 'undefined') window.dispatchEvent(new CustomEvent(HOME_PERSIST_EVENT));
    return state;
  });
  persistChain = run.catch(() => {});
  return run;
}

class HomeStoreClass {
  rows = $state([]);
  accounts = $state([]);
  home = $state(null);
  ready = $state(false);
  instances = InstancesApi;
  started = false;
  #generation = 0;

  get account() {
    return this.home ? currentAccount(this.home, this.accounts) : null;
  }
  get recent() {
    return recentRows(this.rows);
  }
  get lastPlayed() {
    return lastPlayedRow(this.rows);
  }

  async refresh() {
    if (!hasShell()) return;
    // Only the newest refresh may assign: an older one finishing late keeps its stale answer.
    const generation = ++this.#generation;
    const [library, home, accounts] = await Promise.all([
      this.instances.loadLibrary().catch(() => null),
      invoke('home_load').catch(() => null),
      loadAccounts()
    ]);
    if (generation !== this.#generation) return;
    if (library && Array.isArray(library.rows)) this.rows = [...library.rows];
    if (home) this.home = home;
    this.accounts = accounts;
    this.ready = true;
  }

  async chooseAccount(choice) {
    if (!this.home) return;
    const patch =
      'uuid' in choice
        ? { selectedAccount: choice.uuid }
        : { selectedAccount: null, selectedNick: choice.nick };
    this.home = { ...this.home, ...patch };
    await savePersist(patch).catch(() => {});
  }

  get offlineNicks() {
    return this.home?.nicks ?? [];
  }

  async start() {
    if (this.started || !hasShell()) return;
    this.started = true;
    const first = this.refresh();
    invoke('instances_backfill_icons')
      .then((n) => {
        if (n > 0) this.refresh();
      })
      .catch(() => {});
    window.addEventListener(HOME_PERSIST_EVENT, () => this.refresh());
    listen('play-stats-changed', () => this.refresh());
    await first;
  }
}

export const HomeStore = new HomeStoreClass();
