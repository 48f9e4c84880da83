import { beforeAll, describe, expect, it } from 'vitest';
import { formatLastPlayed, formatPlayTime, instanceTitle, splitVersionId, versionCaption } from './format.js';
import { setLanguageChoice } from './i18n/i18n.svelte.js';

beforeAll(() => {
  process.env.TZ = 'Europe/Moscow';
  setLanguageChoice('ru');
});

describe('version names', () => {
  const cases = [
    ['1.20.1-fabric', { loader: 'Fabric', game: '1.20.1' }, 'Fabric · 1.20.1'],
    ['1.20.1-neoforge', { loader: 'NeoForge', game: '1.20.1' }, 'NeoForge · 1.20.1'],
    ['1.12.2-forge', { loader: 'Forge', game: '1.12.2' }, 'Forge · 1.12.2'],
    ['1.19-quilt', { loader: 'Quilt', game: '1.19' }, 'Quilt · 1.19'],
    ['1.21', { loader: null, game: '1.21' }, 'Ванилла · 1.21']
  ];
  for (const [id, split, caption] of cases)
    it(id, () => {
      expect(splitVersionId(id)).toEqual(split);
      expect(versionCaption(id)).toBe(caption);
    });
  it('titles rows', () => {
    expect(instanceTitle({ kind: 'primary', sourceVersionId: '1.20.1-fabric', label: 'x' })).toBe('Fabric 1.20.1');
    expect(instanceTitle({ kind: 'primary', sourceVersionId: '1.21', label: 'x' })).toBe('Minecraft 1.21');
    expect(instanceTitle({ kind: 'copy', sourceVersionId: '1.21', label: 'Мой мир' })).toBe('Мой мир');
  });
});

describe('play time', () => {
  const cases = [
    [59, 'меньше минуты'],
    [60, '1 мин'],
    [3600, '1 ч'],
    [3660, '1 ч 1 мин']
  ];
  for (const [s, want] of cases) it(String(s), () => expect(formatPlayTime(s)).toBe(want));
});

describe('last played', () => {
  const at = (iso) => new Date(iso).getTime();
  const now = at('2026-03-10T12:00:00+03:00');
  const cases = [
    [0, now, 'ещё не запускал'],
    [(now - 9 * 60000) / 1000, now, 'только что'],
    [(now - 11 * 60000) / 1000, now, 'играл сегодня'],
    [at('2026-03-09T23:59:00+03:00') / 1000, at('2026-03-10T00:01:00+03:00'), 'играл вчера'],
    [at('2026-03-08T12:00:00+03:00') / 1000, now, 'играл 2 дня назад'],
    [at('2026-03-05T12:00:00+03:00') / 1000, now, 'играл 5 дней назад'],
    [at('2026-03-03T12:00:00+03:00') / 1000, now, 'играл 3 марта'],
    [(now + 3600000) / 1000, now, 'только что']
  ];
  for (const [played, when, want] of cases)
    it(want, () => expect(formatLastPlayed(played, when)).toBe(want));
});
