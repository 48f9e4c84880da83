// What the home screen shows: the hero row, the version waiting for its download, the Play
// button and the mascot's line. Pure, so every situation is easy to check.
import { formatLastPlayed, instanceTitle, versionCaption } from '../format.js';
import { translate } from '../i18n/i18n.svelte.js';

/**
 * The version being installed from this screen, while it runs (its row when it has one, else
 * nothing: it is the pending version then); else the first that exists: the row parameter, the
 * just installed row, the last played, the chosen version.
 */
export function heroRow({ rows, rowParam, justInstalled, lastPlayed, selectedVersionId, installing = null }) {
  const byId = (id) => (id ? (rows.find((r) => r.rowId === id) ?? null) : null);
  if (installing) return byId(installing);
  return byId(rowParam) ?? byId(justInstalled) ?? lastPlayed ?? byId(selectedVersionId);
}

export function pendingVersionOf(hero, selectedVersionId, installedIds, installing = null) {
  if (hero) return null;
  if (installing) return installing;
  if (!selectedVersionId || installedIds.has(selectedVersionId)) return null;
  return selectedVersionId;
}

/** The Play button: its kind (cancel, signIn, play, install, pick), label key and whether it is off. */
export function playButton({ ready, operating, player, hero, pendingVersion, updateAsked }) {
  const disabled = !ready || (updateAsked && !operating);
  if (operating) return { kind: 'cancel', label: 'common.cancel', disabled };
  if (!player) return { kind: 'signIn', label: 'common.signIn', disabled };
  if (hero) return { kind: 'play', label: hero.unfinished ? 'common.continueInstall' : 'common.play', disabled };
  if (pendingVersion) return { kind: 'install', label: 'common.install', disabled };
  return { kind: 'pick', label: 'home.pickVersion', disabled };
}

export const SERVER_LINE_SLACK_MS = 120000;

/** The mascot's line, or null when it stays silent. */
export function mascotLine({ player, hero, pendingVersion, catalogueError, lastServer, installing = null, now = Date.now() }) {
  if (!player) return translate('home.pixel.signIn');
  // An install that runs is what the screen is about.
  if (installing) return translate('home.pixel.installing', { version: versionCaption(installing) });
  if (hero?.unfinished) return translate('home.pixel.unfinished', { name: instanceTitle(hero) });
  const heroPlayed = hero?.lastPlayed || 0;
  if (lastServer && lastServer.lastPlayed >= heroPlayed * 1000 - SERVER_LINE_SLACK_MS)
    return translate('home.pixel.server', {
      name: lastServer.server.name,
      when: formatLastPlayed(Math.trunc(lastServer.lastPlayed / 1000), now)
    });
  if (hero)
    return hero.lastPlayed
      ? translate('home.pixel.continue', { name: instanceTitle(hero), when: formatLastPlayed(hero.lastPlayed, now) })
      : translate('home.pixel.ready', { name: instanceTitle(hero) });
  if (pendingVersion) return translate('home.pixel.notDownloaded', { version: versionCaption(pendingVersion) });
  if (catalogueError) return translate('home.pixel.offline');
  return translate('home.pixel.pick');
}
