// What several views show about the player: the stored accounts, the launcher settings, the
// current account, and the library rows as the library state has them.
import { hasShell } from '../bridge.js';
import { AccountsApi } from '../accounts/api.js';
import { HOME_PERSIST_EVENT, createLauncherScreen, savePersist } from '../gateway.js';
import { InstancesApi } from '../instances/api.js';
import { Library } from '../instances/store.svelte.js';

const launcher = createLauncherScreen();

export async function loadAccounts() {
  if (!hasShell()) return [];
  try {
    const list = await AccountsApi.list();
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

class HomeStoreClass {
  accounts = $state([]);
  home = $state(null);
  ready = $state(false);
  started = false;
  #generation = 0;

  /** The library's rows: one state for every screen. */
  get rows() {
    return Library.rows;
  }
  set rows(rows) {
    Library.rows = rows;
  }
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
    const [, home, accounts] = await Promise.all([
      Library.refresh().catch(() => null),
      launcher.loadPersist().catch(() => null),
      loadAccounts()
    ]);
    if (generation !== this.#generation) return;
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
    Library.start();
    const first = this.refresh();
    // The library loads again by itself once the icons are in.
    InstancesApi.backfillIcons().catch(() => {});
    window.addEventListener(HOME_PERSIST_EVENT, () => this.refresh());
    await first;
  }
}

export const HomeStore = new HomeStoreClass();
