import { describe, expect, it } from 'vitest';
import { createLauncherScreen } from './gateway.js';

describe('launcher gateway', () => {
  it('maps each operation to one command with its arguments', async () => {
    const calls = [];
    const screen = createLauncherScreen(async (cmd, args) => calls.push([cmd, args]));
    await screen.installVanillaVersion('1.21');
    await screen.loadVersionCatalog();
    await screen.declineOfficialVersionUpdate('1.21', 'abc');
    await screen.savePersist({ a: 1 });
    expect(calls).toEqual([
      ['minecraft_install_vanilla', { versionId: '1.21' }],
      ['minecraft_fetch_versions', { forceRefresh: false }],
      ['minecraft_decline_official_version_update', { baseVersionId: '1.21', remoteSha1: 'abc' }],
      ['home_save', { state: { a: 1 } }]
    ]);
  });
});
