// Recently played servers (local storage, at most 12, pinned ones never dropped), the choice of
// a game version per server, and playing one: its instance, then the launch with its address.
import { errorText, hasShell, logUi } from '../bridge.js';
import { isCancelled } from '../errors.js';
import { splitVersionId } from '../format.js';
import { translate } from '../i18n/i18n.svelte.js';
import { navigate } from '../navigate.js';
import { HomeStore } from '../home/store.svelte.js';
import { createLauncherScreen } from '../gateway.js';
import { LaunchFlow } from '../launch/flow.svelte.js';
import { showFailure, showLaunchProgress } from '../progress/lines.js';
import { CatalogApi } from '../catalog/api.js';
import { compareVersionIds } from '../catalog/modpack.js';
import { InstancesApi } from '../instances/api.js';
import { ServersApi } from './api.js';

export { compareVersionIds };

export const RECENT_SERVERS_LIMIT = 12;
export const RECENT_REFRESH_MS = 300000;
const KEY = 'recent-servers';
const RELEASE_LIKE = /^\d+\.\d+(\.\d+)?$/;

function storage() {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

const ordered = (list) =>
  [...list].sort((a, b) => Number(!!b.pinned) - Number(!!a.pinned) || b.lastPlayed - a.lastPlayed);

export function loadRecent(text) {
  try {
    const v = JSON.parse(text ?? '[]');
    if (!Array.isArray(v)) return [];
    return ordered(
      v.filter((e) => e && typeof e === 'object' && e.server?.projectId && typeof e.lastPlayed === 'number')
    );
  } catch {
    return [];
  }
}

export function applyLimit(list) {
  const pinned = list.filter((e) => e.pinned);
  const others = list.filter((e) => !e.pinned).sort((a, b) => b.lastPlayed - a.lastPlayed);
  return ordered([...pinned, ...others.slice(0, Math.max(0, RECENT_SERVERS_LIMIT - pinned.length))]);
}

class RecentServersClass {
  list = $state([]);
  refreshedAt = 0;
  choices = $state(0);

  constructor() {
    this.list = loadRecent(storage()?.getItem(KEY));
  }

  #save(list) {
    this.list = applyLimit(list);
    try {
      storage()?.setItem(KEY, JSON.stringify(this.list));
    } catch {
      // the list still holds for this run
    }
  }

  remember(server, now = Date.now()) {
    const old = this.list.find((e) => e.server.projectId === server.projectId);
    const entry = { server: JSON.parse(JSON.stringify(server)), lastPlayed: now, pinned: old?.pinned ?? false };
    this.#save([entry, ...this.list.filter((e) => e.server.projectId !== server.projectId)]);
  }

  forget(projectId) {
    this.#save(this.list.filter((e) => e.server.projectId !== projectId));
  }

  togglePin(projectId) {
    this.#save(this.list.map((e) => (e.server.projectId === projectId ? { ...e, pinned: !e.pinned } : e)));
  }

  async refresh(count, now = Date.now()) {
    if (!hasShell() || now - this.refreshedAt < RECENT_REFRESH_MS) return;
    this.refreshedAt = now;
    const answers = await Promise.all(
      this.list.slice(0, count).map((e) => ServersApi.details(e.server.projectId).catch(() => null))
    );
    const fresh = new Map(answers.filter((a) => a?.server?.projectId).map((a) => [a.server.projectId, a.server]));
    if (!fresh.size) return;
    this.#save(this.list.map((e) => (fresh.has(e.server.projectId) ? { ...e, server: fresh.get(e.server.projectId) } : e)));
  }

  /** The entry played last (the first of equal ones), or null. */
  get last() {
    let best = null;
    for (const e of this.list) if (!best || e.lastPlayed > best.lastPlayed) best = e;
    return best;
  }
}

export const RecentServers = new RecentServersClass();

// ---- versions per server ----

const highest = (ids) => ids.reduce((a, b) => (a === null || compareVersionIds(b, a) > 0 ? b : a), null);

export function recommendedServerVersion(server) {
  if (server.recommendedVersion) return server.recommendedVersion;
  const all = server.gameVersions ?? [];
  const releases = all.filter((v) => RELEASE_LIKE.test(v));
  return highest(releases.length ? releases : all);
}

export function plainPrimaryRow(versionId, rows = HomeStore.rows) {
  const row = rows.find((r) => r.kind === 'primary' && r.sourceVersionId === versionId && !splitVersionId(versionId).loader);
  return row ? row.rowId : null;
}

export function isPlainVersionInstalled(versionId, rows = HomeStore.rows) {
  return plainPrimaryRow(versionId, rows) !== null;
}

export function bestInstalledServerVersion(server, rows = HomeStore.rows) {
  const rec = recommendedServerVersion(server);
  if (rec && plainPrimaryRow(rec, rows)) return rec;
  const listed = new Set(server.gameVersions ?? []);
  return highest(
    rows
      .filter((r) => r.kind === 'primary' && !splitVersionId(r.sourceVersionId ?? '').loader && listed.has(r.sourceVersionId))
      .map((r) => r.sourceVersionId)
  );
}

export function chosenServerVersion(server, rows = HomeStore.rows) {
  void RecentServers.choices;
  let stored = null;
  try {
    stored = storage()?.getItem('server-version:' + server.projectId) ?? null;
  } catch {
    stored = null;
  }
  if (stored && (server.gameVersions ?? []).includes(stored)) return stored;
  return bestInstalledServerVersion(server, rows) ?? recommendedServerVersion(server);
}

export function setChosenServerVersion(server, version) {
  try {
    storage()?.setItem('server-version:' + server.projectId, version);
  } catch {
    // ignored: the choice holds until the view recomputes
  }
  RecentServers.choices++;
}

// ---- playing ----

export const serverPlaying = $state({ id: null });
export const serverLaunchFlow = new LaunchFlow(() => HomeStore.refresh());

async function versionInstance(version, screen) {
  let row = plainPrimaryRow(version);
  if (row) return row;
  showLaunchProgress(translate('progress.preparingInstall'), 'indeterminate', 'install');
  await screen.installVanillaVersion(version);
  showLaunchProgress(translate('progress.installedVersion', { version }), 'success', 'install');
  await HomeStore.refresh();
  row = plainPrimaryRow(version);
  if (!row) throw new Error(translate('servers.play.noInstance'));
  return row;
}

async function packInstance(server) {
  const key = 'server-pack:' + server.packVersionId;
  let remembered = null;
  try {
    remembered = storage()?.getItem(key) ?? null;
  } catch {
    remembered = null;
  }
  if (remembered && HomeStore.rows.some((r) => r.rowId === remembered)) return remembered;
  const answer = await CatalogApi.modpackInstall(server.packProjectId, server.packName || server.name, server.packVersionId);
  try {
    storage()?.setItem(key, answer.rowId);
  } catch {
    // installed again next time
  }
  await HomeStore.refresh();
  return answer.rowId;
}

export async function playServer(server, screen = createLauncherScreen()) {
  if (serverPlaying.id || serverLaunchFlow.busy) return;
  const nick = HomeStore.account?.name;
  if (!nick) {
    navigate('/accounts');
    return;
  }
  if (!server.address) return;
  serverPlaying.id = server.projectId;
  try {
    const isPack = server.contentKind === 'modpack' && !!server.packProjectId && !!server.packVersionId;
    const version = chosenServerVersion(server);
    if (!isPack && !version) throw new Error(translate('servers.play.noVersion'));
    const rowId = isPack ? await packInstance(server) : await versionInstance(version, screen);
    RecentServers.remember(server);
    const row = HomeStore.rows.find((r) => r.rowId === rowId);
    // The version the row runs, so that files the launch could not fetch can be fetched again.
    const runs = row?.sourceVersionId || version || null;
    await serverLaunchFlow.run(
      () => InstancesApi.launchRow(rowId, nick, server),
      row ? splitVersionId(row.sourceVersionId ?? '').game : (version ?? ''),
      server.name,
      runs
    );
  } catch (e) {
    if (isCancelled(e)) showLaunchProgress(translate('progress.installCancelled'), 'success');
    else {
      logUi('Серверы: игра на «' + server.name + '» не запустилась: ' + errorText(e));
      showFailure('progress.launchFailed', e);
    }
  } finally {
    serverPlaying.id = null;
  }
}

