import { beforeEach, describe, expect, it, vi } from 'vitest';
import { stubWindow } from '../test-window.js';
import { HOME_PERSIST_EVENT, savePersist } from '../gateway.js';
import { HomeStore, currentAccount, lastPlayedRow, recentRows } from './store.svelte.js';

describe('current account', () => {
  const accounts = [
    { uuid: 'u1', name: 'Steve', kind: 'microsoft' },
    { uuid: 'u2', name: 'Ely', kind: 'ely' },
    { uuid: 'u3', name: 'Odd', kind: 'other' }
  ];
  const cases = [
    [{ selectedAccount: 'u1', nicks: ['n'] }, { name: 'Steve', kind: 'microsoft', uuid: 'u1' }],
    [{ selectedAccount: 'u2' }, { name: 'Ely', kind: 'ely', uuid: 'u2' }],
    [{ selectedAccount: 'u3' }, { name: 'Odd', kind: 'microsoft', uuid: 'u3' }],
    // A uuid no longer stored falls back to the offline nick.
    [{ selectedAccount: 'gone', selectedNick: ' Alex ', nicks: ['First'] }, { name: 'Alex', kind: 'offline' }],
    [{ selectedAccount: 'gone', selectedNick: '   ', nicks: ['First'] }, { name: 'First', kind: 'offline' }],
    [{ selectedAccount: null, selectedNick: null, nicks: [] }, null]
  ];
  for (const [home, want] of cases)
    it(JSON.stringify(home), () => expect(currentAccount(home, accounts)).toEqual(want));
  it('is null without settings', () => expect(currentAccount(null, accounts)).toBe(null));
});

describe('recent rows', () => {
  const rows = [
    { rowId: 'p-never', kind: 'primary', lastPlayed: 0 },
    { rowId: 'c-never', kind: 'copy', lastPlayed: 0 },
    { rowId: 'p-old', kind: 'primary', lastPlayed: 100 },
    { rowId: 'p-tie', kind: 'primary', lastPlayed: 500 },
    { rowId: 'p-tie-fav', kind: 'primary', lastPlayed: 500, isFavorite: true },
    { rowId: 'p-fav-never', kind: 'primary', isFavorite: true }
  ];
  it('orders by last play, favourites first on a tie, then library order', () => {
    expect(recentRows(rows).map((r) => r.rowId)).toEqual(['p-tie-fav', 'p-tie', 'p-old', 'p-fav-never', 'c-never']);
    expect(lastPlayedRow(rows).rowId).toBe('p-tie');
    expect(lastPlayedRow([{ rowId: 'x', lastPlayed: 0 }])).toBe(null);
  });
});

describe('the one settings writer', () => {
  let stub;
  let stored;
  beforeEach(() => {
    stub = stubWindow();
    stored = { nicks: ['a'], selectedAccount: null, closeToTray: false, memoryMb: 2048 };
    stub.on('home_load', () => structuredClone(stored)).on('home_save', (a) => {
      stored = a.state;
      return null;
    });
  });

  it('applies each patch to what is stored, one after another, and tells the views', async () => {
    const events = vi.fn();
    window.addEventListener(HOME_PERSIST_EVENT, events);
    // A settings change and an account pick at the same moment: neither undoes the other.
    await Promise.all([savePersist({ closeToTray: true }), savePersist({ selectedAccount: 'u1' })]);
    expect(stored).toMatchObject({ closeToTray: true, selectedAccount: 'u1', memoryMb: 2048 });
    expect(stub.names()).toEqual(['home_load', 'home_save', 'home_load', 'home_save']);
    expect(events).toHaveBeenCalledTimes(2);
  });

  it('keeps writing after a failed save', async () => {
    stub.on('home_save', { error: 'Диск полон' });
    await expect(savePersist({ closeToTray: true })).rejects.toBe('Диск полон');
    stub.on('home_save', (a) => ((stored = a.state), null));
    await savePersist({ memoryMb: null });
    expect(stored.memoryMb).toBe(null);
  });

  it('chooseAccount shows the choice at once and saves only what it changes', async () => {
    HomeStore.home = { ...stored, closeToTray: false };
    stored.closeToTray = true; // saved meanwhile by the settings dialog
    await HomeStore.chooseAccount({ nick: 'b' });
    expect(HomeStore.home.selectedNick).toBe('b');
    expect(stored).toMatchObject({ closeToTray: true, selectedNick: 'b', selectedAccount: null });
  });
});

describe('refresh', () => {
  it('keeps only the newest refresh when an older one finishes late', async () => {
    const stub = stubWindow().on('accounts_list', []).on('home_load', {});
    const first = stub.defer('instances_list');
    const a = HomeStore.refresh();
    stub.on('instances_list', { rows: [{ rowId: 'new' }], categories: [] });
    await HomeStore.refresh();
    first.resolve({ rows: [{ rowId: 'old' }], categories: [] });
    await a;
    expect(HomeStore.rows.map((r) => r.rowId)).toEqual(['new']);
    expect(HomeStore.ready).toBe(true);
  });

  it('keeps the previous rows and settings when their loads fail', async () => {
    const stub = stubWindow().on('instances_list', { error: 'x' }).on('home_load', { error: 'y' }).on('accounts_list', { error: 'z' });
    HomeStore.rows = [{ rowId: 'kept' }];
    HomeStore.home = { nicks: ['k'] };
    await HomeStore.refresh();
    expect(HomeStore.rows.map((r) => r.rowId)).toEqual(['kept']);
    expect(HomeStore.home).toEqual({ nicks: ['k'] });
    expect(HomeStore.accounts).toEqual([]);
    expect(stub.names().sort()).toEqual(['accounts_list', 'home_load', 'instances_list']);
  });
});
