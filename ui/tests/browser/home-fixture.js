// The home screen over the stub bridge: the version catalogue, instance rows and a page that
// waits until the hero has settled. Shared by the suites that open the home screen.
import { openPage, row } from './harness.js';

export { row };

const v = (id, versionType = 'release') => ({ id, versionType, releaseTime: '2024-01-01T00:00:00Z' });
export const CATALOG = {
  versions: [
    v('1.21.4'),
    v('24w14a', 'snapshot'),
    v('1.21'),
    v('1.20.6'),
    v('1.20.1'),
    v('1.19.4'),
    v('1.21.4-fabric', 'release-fabric'),
    v('1.20.1-fabric', 'release-fabric'),
    v('1.20.1-forge', 'release-forge'),
    v('1.21.4-neoforge', 'release-neoforge'),
    v('b1.7.3', 'old_beta')
  ],
  latestRelease: '1.21.4',
  latestSnapshot: '24w14a'
};
export const STEVE = { nicks: ['Steve'], selectedNick: 'Steve', selectedAccount: null, selectedVersionId: null };
export const HOME = {
  launcher_installed_version_ids: [],
  minecraft_fetch_versions: CATALOG,
  doctor_last_crash: null,
  doctor_dismiss: null,
  import_offer: 0,
  import_offer_dismiss: null,
  minecraft_operation_cancel: null,
  content_categories: [],
  content_game_versions: [],
  home_load: STEVE
};

export async function openHome(browser, server, path = '/', answers = {}, options = {}) {
  const page = await openPage(browser, server, path, { ...HOME, ...answers }, options);
  await page.waitForSelector('[data-home] [data-play]');
  await page.waitForFunction(() => !document.querySelector('[data-home] .hero[aria-busy=true]'));
  return page;
}
