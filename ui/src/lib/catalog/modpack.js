// How the modpack install dialog picks a game version and a pack version.
import { translate } from '../i18n/i18n.svelte.js';

const LOADER_ORDER = ['neoforge', 'forge', 'quilt', 'fabric'];
export const LOADER_DISPLAY = { fabric: 'Fabric', quilt: 'Quilt', forge: 'Forge', neoforge: 'NeoForge' };

function pieces(id) {
  return String(id)
    .split(/[.-]/)
    .map((p) => (/^\d+$/.test(p) ? Number(p) : -1));
}

/** Part by part (a missing part counts 0, a non-number -1); negative when a is older. */
export function compareVersionIds(a, b) {
  const pa = pieces(a);
  const pb = pieces(b);
  for (let i = 0; i < Math.max(pa.length, pb.length); i++) {
    const d = (pa[i] ?? 0) - (pb[i] ?? 0);
    if (d) return d;
  }
  return 0;
}

export function compareGameVersionsDesc(a, b) {
  return compareVersionIds(b, a) || (a < b ? 1 : a > b ? -1 : 0);
}

export function packLoader(version) {
  return LOADER_ORDER.find((l) => (version.loaders ?? []).includes(l)) ?? null;
}

export function gameVersionsOf(packVersions) {
  return [...new Set(packVersions.flatMap((v) => v.gameVersions ?? []))].sort(compareGameVersionsDesc);
}

export function readiness(g, packVersions, installed) {
  let best = 'none';
  for (const v of packVersions) {
    if (!(v.gameVersions ?? []).includes(g)) continue;
    const l = packLoader(v);
    if (installed.has(l ? g + '-' + l : g)) return 'ready';
    if (installed.has(g)) best = 'minecraft';
  }
  return best;
}

export function defaultGameVersion(packVersions, installed) {
  const all = gameVersionsOf(packVersions);
  return (
    all.find((g) => readiness(g, packVersions, installed) === 'ready') ??
    all.find((g) => readiness(g, packVersions, installed) === 'minecraft') ??
    all[0] ??
    null
  );
}

export function versionsFor(g, packVersions) {
  return packVersions
    .filter((v) => (v.gameVersions ?? []).includes(g))
    .sort((a, b) => Date.parse(b.published ?? 0) - Date.parse(a.published ?? 0));
}

export function defaultPackVersion(g, packVersions) {
  const list = versionsFor(g, packVersions);
  return (list.find((v) => v.versionType === 'release') ?? list[0])?.id ?? null;
}

export function installSummary(g, version, installed) {
  const l = version ? packLoader(version) : null;
  const loader = l ? LOADER_DISPLAY[l] : null;
  if (installed.has(l ? g + '-' + l : g))
    return loader ? translate('modpack.summary.haveWithLoader', { game: g, loader }) : translate('modpack.summary.have', { game: g });
  if (installed.has(g))
    return loader ? translate('modpack.summary.haveGame', { game: g, loader }) : translate('modpack.summary.haveGameOnly', { game: g });
  return loader ? translate('modpack.summary.allWithLoader', { game: g, loader }) : translate('modpack.summary.all', { game: g });
}
