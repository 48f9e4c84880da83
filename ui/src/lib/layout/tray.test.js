import { beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('$app/navigation', () => ({ goto: vi.fn(async () => {}) }));

const en = (await import('../i18n/dict/en.json')).default;

const { goto } = await import('$app/navigation');
const { setLanguageChoice } = await import('../i18n/i18n.svelte.js');
const { stubWindow } = await import('../test-window.js');
const { HomeStore } = await import('../home/store.svelte.js');
const { TrayHost, TrayMenu, TrayPlayRequest, followTrayHost } = await import('./tray.svelte.js').then(async (m) => ({
  ...m,
  ...(await import('../dialogs.svelte.js'))
}));

describe('tray menu', () => {
  let stub;
  beforeEach(() => {
    stub = stubWindow().on('tray_sync', null);
    TrayMenu.lastSpec = '';
    setLanguageChoice('ru');
    HomeStore.rows = Array.from({ length: 8 }, (_, i) => ({ rowId: 'c' + i, kind: 'copy', label: 'Сборка ' + i, lastPlayed: 100 - i }));
  });

  const syncs = () => stub.calls.filter((c) => c.cmd === 'tray_sync').map((c) => c.args.spec);

  it('sends the first six recent rows in the interface language, only when it changed', async () => {
    TrayMenu.sync();
    TrayMenu.sync();
    expect(syncs()).toHaveLength(1);
    expect(syncs()[0]).toMatchObject({ open: 'Открыть DE Radarede', play: 'Играть', quit: 'Выход' });
    expect(syncs()[0].recent.map((r) => r.rowId)).toEqual(['c0', 'c1', 'c2', 'c3', 'c4', 'c5']);
    setLanguageChoice('en');
    TrayMenu.sync();
    setLanguageChoice('ru');
    TrayMenu.sync();
    expect(syncs().map((s) => s.quit)).toEqual(['Выход', en['tray.quit'], 'Выход']);
  });

  it('sends again after a failed sync', async () => {
    stub.on('tray_sync', { error: 'нет трея' });
    TrayMenu.sync();
    await new Promise((r) => setTimeout(r, 0));
    stub.on('tray_sync', null);
    TrayMenu.sync();
    expect(syncs()).toHaveLength(2);
  });

  it('plays a row created after the last refresh, and ignores an unknown one', async () => {
    stub.on('home_load', {}).on('accounts_list', []).on('instances_list', { rows: [{ rowId: 'fresh', kind: 'copy', label: 'Новая & мир' }], categories: [] });
    await TrayMenu.play('fresh');
    expect(TrayPlayRequest.rowId).toBe('fresh');
    expect(goto).toHaveBeenCalledWith('/instances/browse?row=fresh&label=%D0%9D%D0%BE%D0%B2%D0%B0%D1%8F%20%26%20%D0%BC%D0%B8%D1%80');
    goto.mockClear();
    await TrayMenu.play('nope');
    expect(goto).not.toHaveBeenCalled();
  });
});

describe('tray host', () => {
  const tick = () => new Promise((r) => setTimeout(r, 0));

  it('takes the shell\'s answer, then follows the host as it comes and goes', async () => {
    const stub = stubWindow();
    const asked = stub.defer('plugin:tray|host_present');
    TrayHost.present = null;
    followTrayHost();
    expect(TrayHost.present).toBe(null);
    asked.resolve(false);
    await tick();
    expect(TrayHost.present).toBe(false);
    stub.emit('tray-host', { present: true });
    expect(TrayHost.present).toBe(true);
    stub.emit('tray-host', { present: false });
    expect(TrayHost.present).toBe(false);
  });

  it('keeps an event that came while the question was out over the older answer', async () => {
    const stub = stubWindow();
    const asked = stub.defer('plugin:tray|host_present');
    TrayHost.present = null;
    followTrayHost();
    stub.emit('tray-host', { present: true });
    asked.resolve(false);
    await tick();
    expect(TrayHost.present).toBe(true);
  });
});
