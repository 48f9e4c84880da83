import { beforeEach, describe, expect, it } from 'vitest';
import { stubWindow } from '../test-window.js';
import { setLanguageChoice } from '../i18n/i18n.svelte.js';
import { installProgress } from '../progress/store.svelte.js';
import { LaunchFlow } from './flow.svelte.js';

const names = (stub) => stub.names().filter((n) => n !== 'launcher_log_ui');
const logs = (stub) => stub.calls.filter((c) => c.cmd === 'launcher_log_ui').map((c) => c.args.message);

describe('launch flow', () => {
  let stub;
  let flow;
  let changed;
  const start = () => window.__stub && window.webkit.messageHandlers.invoke && invokeLaunch();
  let invokeLaunch;
  beforeEach(async () => {
    setLanguageChoice('ru');
    stub = stubWindow().on('launcher_log_ui', null);
    const { invoke } = await import('../bridge.js');
    invokeLaunch = () => invoke('instances_launch_row', { rowId: 'c1', nick: 'Steve' });
    installProgress.line = null;
    changed = 0;
    flow = new LaunchFlow(async () => changed++);
  });

  it('asks about low memory, confirms and launches again', async () => {
    const outcomes = [{ status: 'lowMemory', freeMb: 1024, needMb: 4096, running: 0 }, { status: 'started' }];
    stub.on('instances_launch_row', () => outcomes.shift()).on('launcher_memory_confirm', null);
    await flow.run(start, '1.21', 'Моя');
    expect(flow.memoryPrompt).toMatchObject({ freeMb: 1024, needMb: 4096, running: 0, fallbackBase: '1.21', title: 'Моя' });
    expect(installProgress.line).toBe(null);
    expect(logs(stub)).toContain('Мало памяти: свободно 1024 МБ из нужных 4096, запущено игр: 0 — спрашиваю');
    await flow.answerMemory(true);
    expect(names(stub)).toEqual(['instances_launch_row', 'launcher_memory_confirm', 'instances_launch_row']);
    expect(flow.memoryPrompt).toBe(null);
    expect(installProgress.line.message).toBe('«Моя» запущена.');
  });

  it('"not now" leaves neither a question nor a line', async () => {
    stub.on('instances_launch_row', { status: 'lowMemory', freeMb: 1, needMb: 2, running: 1 });
    await flow.run(start, '1.21', 'X');
    await flow.answerMemory(false);
    expect(names(stub)).toEqual(['instances_launch_row']);
    expect([flow.memoryPrompt, installProgress.line]).toEqual([null, null]);
  });

  it('reads the official update from snake_case keys, and relaunches untitled', async () => {
    stub.on('instances_launch_row', { status: 'needsOfficialUpdate', base_version_id: '1.20.1', remote_sha1: 'abc' }).on('minecraft_decline_official_version_update', null);
    await flow.run(start, 'fallback', 'Моя');
    expect(flow.updatePrompt).toMatchObject({ baseVersionId: '1.20.1', remoteSha1: 'abc' });
    const second = stub.defer('instances_launch_row');
    const answered = flow.answer(false);
    await new Promise((r) => setTimeout(r, 0));
    // The update question keeps no title: the repeated launch is the untitled one.
    expect(installProgress.line.message).toBe('Проверяю файлы и готовлю запуск…');
    second.resolve({ status: 'started' });
    await answered;
    expect(stub.calls.find((c) => c.cmd === 'minecraft_decline_official_version_update').args).toEqual({ baseVersionId: '1.20.1', remoteSha1: 'abc' });
    expect(changed).toBe(1);
    expect(installProgress.line.message).toBe('Игра запущена.');
  });

  it('uses the fallback base when the outcome names no version', async () => {
    stub.on('instances_launch_row', { status: 'needsOfficialUpdate' });
    await flow.run(start, '1.19.4');
    expect(flow.updatePrompt).toMatchObject({ baseVersionId: '1.19.4', remoteSha1: '' });
  });

  it('a failed official-update answer keeps the question', async () => {
    stub.on('instances_launch_row', { status: 'needsOfficialUpdate', baseVersionId: '1.21' }).on('minecraft_apply_official_version_update', {
      error: 'Не удалось скачать файл'
    });
    await flow.run(start, '1.21');
    await flow.answer(true);
    expect(flow.updatePrompt).not.toBe(null);
    expect(flow.busy).toBe(false);
    expect(installProgress.line).toMatchObject({ variant: 'error', message: 'Не получилось: Не удалось скачать файл' });
  });

  it('switching a tracked copy relaunches on the latest and keeps the backup note', async () => {
    const outcomes = [
      { status: 'needsTrackUpdate', rowId: 'c1', current: '1.20', latest: '1.21', track: 'release', hasMods: false, backupWorlds: true },
      { status: 'started' }
    ];
    stub.on('instances_launch_row', () => outcomes.shift()).on('instances_track_apply', { backup: '/d/backups/worlds-1.zip' });
    await flow.run(start, '1.20', 'Моя');
    expect(flow.trackPrompt).toMatchObject({ rowId: 'c1', current: '1.20', latest: '1.21', title: 'Моя' });
    await flow.answerTrack(true);
    expect(stub.calls.find((c) => c.cmd === 'instances_track_apply').args).toEqual({ rowId: 'c1', version: '1.21' });
    expect(flow.backupNote).toBe('/d/backups/worlds-1.zip');
    expect(installProgress.line.message).toBe('«Моя» запущена.');
  });

  it('a failure ends in an error line, a cancellation in a success-coloured one', async () => {
    stub.on('instances_launch_row', { error: 'Эта сборка сейчас запущена — закрой игру и попробуй ещё раз' });
    await flow.run(start, '1.21', 'Моя');
    expect(installProgress.line).toMatchObject({ variant: 'error', message: 'Запуск не удался: Эта сборка сейчас запущена — закрой игру и попробуй ещё раз' });
    stub.on('instances_launch_row', { error: 'Отменено' });
    await flow.run(start, '1.21', 'Моя');
    expect(installProgress.line).toMatchObject({ variant: 'success', message: 'Запуск отменён.' });
    expect(logs(stub)).toContain('Запуск отменён');
  });

  it('drops a second run while busy, and a new run clears a waiting question', async () => {
    stub.on('instances_launch_row', { status: 'badJava', rowId: 'c1', problem: 'broken', path: '/j/java' });
    await flow.run(start, '1.21');
    expect(flow.javaPrompt).toMatchObject({ problem: 'broken', path: '/j/java' });
    const d = stub.defer('instances_launch_row');
    const first = flow.run(start, '1.21');
    expect(flow.javaPrompt).toBe(null);
    await flow.run(start, '1.21');
    d.resolve({ status: 'started' });
    await first;
    expect(names(stub)).toEqual(['instances_launch_row', 'instances_launch_row']);
  });

  it('bad arguments and bad Java send their answer commands', async () => {
    const outcomes = [{ status: 'badArgs', detail: '-Xfoo' }, { status: 'started' }, { status: 'badJava', rowId: 'c9', problem: 'missing', path: '/p' }, { status: 'started' }];
    stub.on('instances_launch_row', () => outcomes.shift()).on('launch_tweaks_skip_once', null).on('launcher_java_reset', null);
    await flow.run(start, '1.21');
    expect(flow.argsPrompt.detail).toBe('-Xfoo');
    await flow.answerArgs(true);
    await flow.run(start, '1.21');
    await flow.answerJava(true);
    expect(names(stub)).toEqual([
      'instances_launch_row',
      'launch_tweaks_skip_once',
      'instances_launch_row',
      'instances_launch_row',
      'launcher_java_reset',
      'instances_launch_row'
    ]);
    expect(stub.calls.find((c) => c.cmd === 'launcher_java_reset').args).toEqual({ rowId: 'c9' });
  });
});
