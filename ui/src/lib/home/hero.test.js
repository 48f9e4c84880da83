import { beforeEach, describe, expect, it } from 'vitest';
import { setLanguageChoice } from '../i18n/i18n.svelte.js';
import { heroRow, mascotLine, pendingVersionOf, playButton } from './hero.js';

const row = (rowId, over = {}) => ({ rowId, kind: 'primary', sourceVersionId: rowId, label: rowId, lastPlayed: 0, totalSeconds: 0, ...over });

describe('home screen', () => {
  beforeEach(() => setLanguageChoice('ru'));

  it('chooses the hero: row parameter, just installed, last played, chosen version', () => {
    const rows = [row('1.21'), row('1.20.1', { lastPlayed: 100 }), row('c1', { kind: 'copy', label: 'Моя' })];
    const last = rows[1];
    const hero = (o) => heroRow({ rows, rowParam: null, justInstalled: null, lastPlayed: last, selectedVersionId: '1.21', ...o })?.rowId ?? null;
    expect(hero({ rowParam: 'c1', justInstalled: '1.21' })).toBe('c1');
    expect(hero({ rowParam: 'gone', justInstalled: '1.21' })).toBe('1.21');
    expect(hero({})).toBe('1.20.1');
    expect(hero({ lastPlayed: null })).toBe('1.21');
    expect(hero({ lastPlayed: null, selectedVersionId: '1.19' })).toBe(null);
    expect(pendingVersionOf(null, '1.19', new Set())).toBe('1.19');
    expect(pendingVersionOf(null, '1.19', new Set(['1.19']))).toBe(null);
    expect(pendingVersionOf(rows[0], '1.19', new Set())).toBe(null);
    // An install from this screen is the hero while it runs: its row, else the pending version.
    expect(hero({ rowParam: 'c1', installing: '1.21' })).toBe('1.21');
    expect(hero({ installing: '1.12.2' })).toBe(null);
    expect(pendingVersionOf(null, '1.21', new Set(['1.21']), '1.12.2')).toBe('1.12.2');
  });

  it('the Play button follows the situation', () => {
    const base = { ready: true, operating: false, player: 'Steve', hero: null, pendingVersion: null, updateAsked: false };
    const cases = [
      [{}, 'pick', 'home.pickVersion', false],
      [{ ready: false }, 'pick', 'home.pickVersion', true],
      [{ pendingVersion: '1.21' }, 'install', 'common.install', false],
      [{ hero: row('1.21') }, 'play', 'common.play', false],
      [{ hero: row('1.21'), player: null }, 'signIn', 'common.signIn', false],
      [{ hero: row('1.21'), operating: true }, 'cancel', 'common.cancel', false],
      [{ hero: row('1.21'), updateAsked: true }, 'play', 'common.play', true],
      [{ hero: row('1.21', { unfinished: true }) }, 'play', 'common.continueInstall', false],
      // While something runs the cancel stays usable even with the question pending.
      [{ hero: row('1.21'), updateAsked: true, operating: true }, 'cancel', 'common.cancel', false]
    ];
    for (const [over, kind, label, disabled] of cases)
      expect(playButton({ ...base, ...over }), JSON.stringify(over)).toEqual({ kind, label, disabled });
  });

  it('the mascot picks its line', () => {
    const now = Date.parse('2026-12-27T12:00:00');
    const hero = row('1.21', { lastPlayed: Math.floor(now / 1000) - 3600 });
    const server = (ms) => ({ server: { name: 'Хайпикс' }, lastPlayed: ms });
    const line = (o) => mascotLine({ player: 'Steve', hero: null, pendingVersion: null, catalogueError: null, lastServer: null, now, ...o });
    expect(line({ player: null })).toBe('Привет! Чтобы играть, войди через Microsoft — аккаунт справа.');
    // Two minutes older than the hero's play, or newer: the server.
    expect(line({ hero, lastServer: server(hero.lastPlayed * 1000 - 120000) })).toBe('Вернёмся на «Хайпикс»? Ты играл сегодня.');
    expect(line({ hero, lastServer: server(hero.lastPlayed * 1000 - 120001) })).toBe('Продолжим в «Minecraft 1.21»? Ты играл сегодня.');
    expect(line({ hero: row('1.21') })).toBe('«Minecraft 1.21» готова. Поехали?');
    expect(line({ pendingVersion: '1.20.1-fabric' })).toBe('Версия Fabric · 1.20.1 ещё не скачана. Нажми «Установить» — дальше я сам.');
    expect(line({ catalogueError: 'x' })).toMatch(/^Не могу достучаться до Mojang/);
    // While an install runs, never "press Install"; an unfinished hero is offered its finish.
    expect(line({ hero, pendingVersion: null, installing: '1.12.2' })).toBe('Качаю Ванилла · 1.12.2 — скажу, когда будет готово.');
    expect(line({ hero: row('1.21', { unfinished: true }) })).toBe('«Minecraft 1.21» скачана не до конца. Жми «Докачать» — заберу остальное.');
    expect(line({})).toBe('Выбери версию или поставь модпак из каталога — а я всё скачаю сам.');
  });
});
