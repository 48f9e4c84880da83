import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setLanguageChoice, translate } from '../i18n/i18n.svelte.js';
import {
  ProgressMeter,
  SUCCESS_LINE_MS,
  clearProgress,
  installProgress,
  percentOf,
  progressFromEvent,
  setProgress
} from './store.svelte.js';

const line = (over = {}) => ({ phase: 'install', done: 0, total: 100, message: 'm', variant: 'determinate', bytes: 0, ...over });

describe('progress line', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    installProgress.line = null;
  });
  afterEach(() => vi.useRealTimers());

  it('keeps a success line 3.5 s unless another replaced it', () => {
    const ok = line({ variant: 'success' });
    setProgress(ok);
    vi.advanceTimersByTime(SUCCESS_LINE_MS - 1);
    expect(installProgress.line).toBe(ok);
    vi.advanceTimersByTime(1);
    expect(installProgress.line).toBe(null);

    setProgress(line({ variant: 'success' }));
    vi.advanceTimersByTime(2000);
    const next = line();
    setProgress(next);
    vi.advanceTimersByTime(2000);
    expect(installProgress.line).toBe(next);
  });

  it('gives two equal success lines their own time each', () => {
    setProgress(line({ variant: 'success' }));
    vi.advanceTimersByTime(3000);
    const second = line({ variant: 'success' });
    setProgress(second);
    vi.advanceTimersByTime(1000);
    expect(installProgress.line).toBe(second);
    vi.advanceTimersByTime(2500);
    expect(installProgress.line).toBe(null);
  });

  it('clears everything but an error line', () => {
    setProgress(line({ variant: 'error' }));
    clearProgress();
    expect(installProgress.line?.variant).toBe('error');
    setProgress(line());
    clearProgress();
    expect(installProgress.line).toBe(null);
  });
});

describe('from the back end', () => {
  it('words keys with params and translates the error param', () => {
    setLanguageChoice('en');
    const p = progressFromEvent({ phase: 'install', done: 0, total: 1, variant: 'error', key: 'progress.installFailed', params: { error: 'Отменено' } });
    expect(p.message).toBe(translate('progress.installFailed', { error: translate('err.cancelled') }));
    expect(p.message).toBe('Installation failed: Cancelled');
    setLanguageChoice('ru');
    expect(progressFromEvent({ key: 'progress.installFailed', params: { error: 'Отменено' }, variant: 'error' }).message).toBe(
      'Установка не удалась: Отменено'
    );
    expect(progressFromEvent({ key: 'progress.installDone', params: { version: '1.21' }, variant: 'success' }).message).toBe(
      'Установка 1.21 завершена'
    );
    const plain = progressFromEvent({ phase: 'x', done: 1, total: 2, message: 'сырой текст' });
    expect(plain).toEqual({ phase: 'x', done: 1, total: 2, message: 'сырой текст', variant: 'determinate', bytes: 0 });
    expect(progressFromEvent({ key: 'progress.unknownKey' }).message).toBe('progress.unknownKey');
  });

  it('has a percent only for determinate lines with a total', () => {
    expect(percentOf(line({ done: 42 }))).toBe(42);
    expect(percentOf(line({ done: 150 }))).toBe(100);
    expect(percentOf(line({ total: 0 }))).toBe(null);
    expect(percentOf(line({ variant: 'indeterminate' }))).toBe(null);
  });
});

describe('speed and time left', () => {
  beforeEach(() => setLanguageChoice('ru'));

  it('needs 0.8 s of samples, then measures bytes and done', () => {
    const m = new ProgressMeter();
    m.update(line({ done: 0, bytes: 0 }), 0);
    m.update(line({ done: 10, bytes: 500000 }), 500);
    expect(m.speedText(500)).toBe('');
    expect(m.etaText(line({ done: 10 }))).toBe('');
    m.update(line({ done: 20, bytes: 2 * 1048576 }), 1000);
    expect(m.speedText(1000)).toBe('2,0 МБ/с');
    // 80 left at 20 per second
    expect(m.etaText(line({ done: 20 }))).toBe('ещё ~4 с');
    // stale after 2.5 s without a rise
    expect(m.speedText(3600)).toBe('');
  });

  it('shows kilobytes below a megabyte per second', () => {
    const m = new ProgressMeter();
    m.update(line({ bytes: 0 }), 0);
    m.update(line({ bytes: 512 * 1024 }), 1000);
    expect(m.speedText(1000)).toBe('512 КБ/с');
  });

  it('rounds the time left as the strip words it', () => {
    const cases = [
      [3601, ''],
      [59.4, 'ещё ~59 с'],
      [0.3, 'ещё ~1 с'],
      [61, 'ещё ~2 мин']
    ];
    for (const [eta, want] of cases) {
      const m = new ProgressMeter();
      m.eta = eta;
      expect(m.etaText(line({ done: 50 }))).toBe(want);
    }
    const m = new ProgressMeter();
    m.eta = 10;
    expect(m.etaText(line({ done: 100 }))).toBe('');
  });

  it('restarts the estimate on a phase change but keeps the speed', () => {
    const m = new ProgressMeter();
    m.update(line({ phase: 'libraries', done: 0, bytes: 0 }), 0);
    m.update(line({ phase: 'libraries', done: 50, bytes: 4 * 1048576 }), 1000);
    expect(m.eta).not.toBe(null);
    m.update(line({ phase: 'assets', done: 1, bytes: 5 * 1048576 }), 1200);
    expect(m.eta).toBe(null);
    expect(m.speedText(1200)).toBe('4,0 МБ/с');
    m.update(line({ phase: 'assets', done: 2, bytes: 6 * 1048576 }), 1500);
    expect(m.eta).toBe(null);
  });

  it('forgets everything on an error or success line', () => {
    const m = new ProgressMeter();
    m.update(line({ bytes: 0 }), 0);
    m.update(line({ bytes: 4 * 1048576, done: 10 }), 1000);
    m.update(line({ variant: 'error' }), 1100);
    expect(m.speedText(1100)).toBe('');
    expect(m.eta).toBe(null);
  });
});
