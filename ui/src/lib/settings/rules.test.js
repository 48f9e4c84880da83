import { describe, expect, it } from 'vitest';
import { setLanguageChoice } from '../i18n/i18n.svelte.js';
import { gbText, majorForVendor, memoryAutoValue, memoryMaximum, sizeFromOption, sizeOption, vendorPatch, withPersistDefaults } from './rules.js';

describe('memory slider', () => {
  const cases = [
    [8192, 6144, 2048],
    [16384, 14336, 4096],
    [3000, 1024, 1024],
    [0, 16384, 4096]
  ];
  for (const [total, max, auto] of cases)
    it(String(total), () => {
      expect(memoryMaximum(total)).toBe(max);
      expect(memoryAutoValue(total)).toBe(auto);
    });
  it('shows gigabytes whole or to one decimal', () => {
    setLanguageChoice('ru');
    expect(gbText(4096)).toBe('4 ГБ');
    expect(gbText(4608)).toBe('4,5 ГБ');
  });
});

describe('vendors', () => {
  const sap = { id: 'sapmachine', majors: [17, 21, 25] };
  it('keeps or replaces the major', () => {
    expect(majorForVendor(sap, 8)).toBe(21);
    expect(majorForVendor(sap, 25)).toBe(25);
    expect(majorForVendor({ majors: [11, 17] }, 8)).toBe(17);
    expect(majorForVendor({ majors: [] }, 8)).toBe(21);
  });
  it('stores Temurin as null and nothing for the same vendor', () => {
    expect(vendorPatch({ javaVendor: 'zulu' }, 'temurin')).toEqual({ javaVendor: null });
    expect(vendorPatch({}, 'sapmachine')).toEqual({ javaVendor: 'sapmachine' });
    expect(vendorPatch({ javaVendor: null }, 'temurin')).toBe(null);
  });
});

describe('settings record', () => {
  it('fills the missing switches with their defaults and keeps the rest', () => {
    const p = withPersistDefaults({ closeToTray: null, discordShowLauncherNick: false, memoryMb: 3072 });
    expect(p).toMatchObject({
      closeToTray: false,
      discordShowLauncherNick: false,
      discordShowPlayingNick: true,
      gpuHighPerformance: true,
      javaAutoUpdate: true,
      discordRichPresenceDisabled: false,
      memoryMb: 3072
    });
  });
  it('reads window sizes', () => {
    expect(sizeFromOption('1920x1080')).toEqual({ width: 1920, height: 1080 });
    expect(sizeFromOption('')).toEqual({ width: null, height: null });
    expect(sizeOption({ width: 1280, height: null })).toBe('');
    expect(sizeOption({ width: 1280, height: 720 })).toBe('1280x720');
  });
});
