import { beforeEach, describe, expect, it } from 'vitest';
import { stubWindow } from '../test-window.js';
import { invoke, whenAnswered } from '../bridge.js';
import { Library } from './store.svelte.js';

// Lets the library's own load, started when a command settles, have its answer.
const settled = async () => {
  for (let i = 0; i < 5; i++) {
    await whenAnswered();
    await new Promise((r) => setTimeout(r, 0));
  }
};

describe('the one library state', () => {
  let stub;
  let rows;
  beforeEach(async () => {
    stub = stubWindow();
    rows = [{ rowId: 'a' }];
    stub.on('instances_list', () => ({ rows, categories: [{ categoryId: 'g', label: 'x', rowIds: [] }] }));
    Library.start();
    await Library.refresh();
    stub.calls.length = 0;
  });

  // Whichever screen sends them: the instances page, the picker, the catalogue, the import.
  const changes = [
    ['instances_create_copy', { error: 'Имя занято' }],
    ['instances_delete', null],
    ['instances_rename_copy', null],
    ['instances_favorite_add', null],
    ['instances_category_add_row', null],
    ['minecraft_install_vanilla', null],
    ['modpack_install', { rowId: 'b' }],
    ['import_run', { imported: 1 }]
  ];
  for (const [cmd, answer] of changes)
    it(`loads again after ${cmd}${answer?.error ? ', even a failed one' : ''}`, async () => {
      stub.on(cmd, answer);
      rows = [{ rowId: 'a' }, { rowId: 'b' }];
      await invoke(cmd, {}).catch(() => {});
      await settled();
      expect(stub.names()).toEqual([cmd, 'instances_list']);
      expect(Library.rows.map((r) => r.rowId)).toEqual(['a', 'b']);
      expect(Library.row('b')).toEqual({ rowId: 'b' });
    });

  it('does not load for a command that changes nothing it lists', async () => {
    stub.on('instances_browse_list', []).on('content_search', { hits: [] });
    await invoke('instances_browse_list', { rowId: 'a' });
    await invoke('content_search', { request: {} });
    await settled();
    expect(stub.names()).toEqual(['instances_browse_list', 'content_search']);
  });

  it('loads again after a game session', async () => {
    rows = [{ rowId: 'a', lastPlayed: 5 }];
    stub.emit('play-stats-changed', 'a');
    await settled();
    expect(Library.row('a').lastPlayed).toBe(5);
  });

  it('keeps what it had when the list cannot be read, and says why', async () => {
    stub.on('instances_list', { error: 'Файл сборок повреждён' });
    await expect(Library.refresh()).rejects.toBe('Файл сборок повреждён');
    expect(Library.rows.map((r) => r.rowId)).toEqual(['a']);
    expect(Library.categories.map((c) => c.categoryId)).toEqual(['g']);
  });
});
