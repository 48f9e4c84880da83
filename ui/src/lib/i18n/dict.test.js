import { describe, expect, it } from 'vitest';
import keys from './keys.json';
import { LANGUAGES } from './languages.js';

const FILES = import.meta.glob('./dict/*.json', { eager: true, import: 'default' });
const dictOf = (id) => FILES[`./dict/${id}.json`];
const ru = dictOf('ru');
const en = dictOf('en');

const PARAM = /\{([A-Za-z0-9_]+)\}/g;
const params = (text) => [...text.matchAll(PARAM)].map((m) => m[1]).sort();
const familyOf = (key) => key.slice(0, key.indexOf('.'));

const PLURAL_SUFFIX = /_(zero|one|two|few|many|other)$/;
// Plural families: the base key and the forms the list holds for it.
const pluralFamilies = new Map();
for (const key of keys) {
  const m = key.match(PLURAL_SUFFIX);
  if (!m) continue;
  const base = key.slice(0, -m[0].length);
  if (!pluralFamilies.has(base)) pluralFamilies.set(base, []);
  pluralFamilies.get(base).push(m[1]);
}

const SLAVIC = ['one', 'few', 'many', 'other'];
const ONE_OTHER = ['one', 'other'];
const PARTIAL = ['lv', 'sv', 'zh', 'ja', 'vi'];
const FULL = ['ru', 'orv', 'en', 'de', 'it', 'fr', 'es', 'pt', 'pl', 'uk'];

// Forms each language holds per plural family.
const FORMS = {
  'instance.mods.deps': {
    ru: SLAVIC, orv: SLAVIC, pl: SLAVIC, uk: SLAVIC,
    en: ONE_OTHER, de: ONE_OTHER, it: ONE_OTHER, fr: ONE_OTHER, es: ONE_OTHER, pt: ONE_OTHER, sv: ONE_OTHER,
    lv: ['zero', 'one', 'other'], zh: ['other'], ja: ['other'], vi: ['other']
  },
  'progress.assetsSkipped': {
    ru: SLAVIC, orv: SLAVIC, pl: SLAVIC, uk: SLAVIC,
    en: ONE_OTHER, de: ONE_OTHER, it: ONE_OTHER, fr: ONE_OTHER, es: ONE_OTHER, pt: ONE_OTHER, sv: ONE_OTHER,
    lv: ['zero', 'one', 'other'], zh: ['other'], ja: ['other'], vi: ['other']
  },
  'time.playedDaysAgo': {
    ...Object.fromEntries(FULL.map((id) => [id, SLAVIC])),
    ...Object.fromEntries(PARTIAL.map((id) => [id, []]))
  }
};
// The plural family of a key (also for forms the list does not hold, such as Latvian zero).
const baseOf = (key) => {
  const m = key.match(PLURAL_SUFFIX);
  const base = m && key.slice(0, -m[0].length);
  return pluralFamilies.has(base) ? base : undefined;
};
// The key list as a language holds it: each plural family with that language's forms in its place.
const keysOf = (id) =>
  keys.flatMap((key) => {
    const base = baseOf(key);
    if (!base) return [key];
    return key === `${base}_${pluralFamilies.get(base)[0]}` ? FORMS[base][id].map((f) => `${base}_${f}`) : [];
  });

// The smaller dictionaries: families they leave to English, families they hold in part, and the
// progress lines they do hold (updates, export and import).
const PARTIAL_WITHOUT = [
  'account', 'badArgs', 'doctor', 'external', 'home', 'javaCheck', 'lang', 'lupdate', 'memory', 'modpack',
  'pager', 'pixel', 'time', 'unit', 'update', 'window'
];
const PARTIAL_SOME = [
  'accounts', 'browse', 'card', 'catalog', 'common', 'err', 'folders', 'instances', 'nav', 'progress',
  'servers', 'settings', 'sorts', 'versions'
];
const PARTIAL_PROGRESS = /^progress\.(updat|export|import|assetsSkipped)/;

// Quotation marks of each language: opening and closing (Swedish uses one mark for both).
const QUOTES = {
  ru: '«»', orv: '«»', en: '“”', de: '„“', it: '«»', fr: '«»', es: '«»', pt: '“”', pl: '„”', uk: '«»',
  lv: '„“', sv: '””', zh: '“”', ja: '「」', vi: '“”'
};
const ALL_QUOTES = new Set('«»„“”「」"');

const DICTS = LANGUAGES.filter((l) => dictOf(l.id)).map((l) => ({ ...l, dict: dictOf(l.id) }));

describe('key list', () => {
  it('holds every key once, in families of the expected sizes', () => {
    expect(new Set(keys).size).toBe(keys.length);
    const families = {};
    for (const key of keys) {
      expect(key).toMatch(/^[a-zA-Z]+\.[^.\s][^\s]*$|^header\.performance impact$/);
      const family = key.slice(0, key.indexOf('.'));
      families[family] = (families[family] ?? 0) + 1;
    }
    expect(families).toEqual({
      account: 6, accounts: 49, authPage: 7, badArgs: 3, browse: 17, card: 9, cat: 116,
      catalog: 35, changelog: 7, common: 26, disclosure: 14, doctor: 52, err: 124, error: 3,
      export: 29, external: 4, filter: 23, folders: 6, header: 4, home: 28, import: 36,
      instance: 48, instances: 44, javaCheck: 6, lang: 1, lupdate: 27, memory: 4, modpack: 15,
      nav: 13, pager: 4, panel: 2, pixel: 6, progress: 80, project: 28, server: 18,
      servers: 34, settings: 119, skins: 43, sorts: 7, storage: 42, time: 18, track: 9,
      transfer: 31, tray: 3, unit: 4, update: 3, updates: 28, versions: 16, whatsNew: 4,
      window: 3
    });
    expect(keys.length).toBe(1258);
  });

  it('keeps outside identifiers as they are', () => {
    for (const key of ['cat.game-mechanics', 'cat.8x-', 'server.region.middle_east', 'header.performance impact']) {
      expect(keys).toContain(key);
    }
  });
});

describe('languages', () => {
  it('have a dictionary for Russian and English at least, and no dictionary outside the list', () => {
    expect(DICTS.map((d) => d.id)).toEqual(expect.arrayContaining(['ru', 'en']));
    const ids = new Set(LANGUAGES.map((l) => l.id));
    for (const path of Object.keys(FILES)) expect(ids.has(path.slice(7, -5)), path).toBe(true);
  });

  it('each have their plural forms and quotation marks listed', () => {
    for (const { id } of LANGUAGES) {
      expect(QUOTES[id], id).toBeTruthy();
      for (const base of pluralFamilies.keys()) expect(FORMS[base][id], `${base} ${id}`).toBeDefined();
    }
  });
});

describe.each(DICTS.filter((d) => FULL.includes(d.id)))('$id dictionary', ({ id, dict }) => {
  it('holds exactly the keys of the list, in its order', () => {
    expect(Object.keys(dict)).toEqual(keysOf(id));
  });
});

describe.each(DICTS.filter((d) => PARTIAL.includes(d.id)))('$id dictionary', ({ id, dict }) => {
  const held = Object.keys(dict);

  it('holds keys of the list, in its order, with its plural forms only', () => {
    expect(held).toEqual(keysOf(id).filter((k) => k in dict));
  });

  it('leaves whole families to English, holds part of others and the rest in full', () => {
    for (const family of new Set(keys.map(familyOf))) {
      const all = keysOf(id).filter((k) => familyOf(k) === family);
      const have = all.filter((k) => k in dict);
      if (PARTIAL_WITHOUT.includes(family)) expect(have, family).toEqual([]);
      else if (PARTIAL_SOME.includes(family)) {
        expect(have.length, family).toBeGreaterThan(0);
        expect(have.length, family).toBeLessThan(all.length);
      } else expect(have, family).toEqual(all);
    }
    const progress = keysOf(id).filter((k) => PARTIAL_PROGRESS.test(k));
    expect(held.filter((k) => familyOf(k) === 'progress')).toEqual(progress);
    // About 645 keys.
    expect(held.length).toBeGreaterThan(600);
    expect(held.length).toBeLessThan(690);
  });

  it('holds the same keys as the other smaller dictionaries, plural forms aside', () => {
    const plain = (d) => Object.keys(d).filter((k) => !baseOf(k));
    for (const other of DICTS.filter((d) => PARTIAL.includes(d.id))) expect(plain(dict), other.id).toEqual(plain(other.dict));
  });
});

describe.each(DICTS)('$id texts', ({ id, tag, dict }) => {
  it('has a non-empty text for every key, with well-formed parameters', () => {
    const bad = Object.entries(dict).filter(
      // Every brace belongs to a "{name}" placeholder.
      ([, text]) => typeof text !== 'string' || text.trim() === '' || text !== text.trim() || /[{}]/.test(text.replace(PARAM, ''))
    );
    expect(bad).toEqual([]);
  });

  it('keeps the parameters of the Russian and English texts', () => {
    const bad = [];
    for (const [key, text] of Object.entries(dict)) {
      const base = baseOf(key);
      const source = base ? en[`${base}_other`] : (en[key] ?? ru[key]);
      if (params(text).join() !== params(source).join()) bad.push(`${key}: ${text}`);
    }
    expect(bad).toEqual([]);
  });

  it('quotes the way the language does', () => {
    const [open, close] = QUOTES[id];
    const foreign = [...ALL_QUOTES].filter((q) => q !== open && q !== close);
    const bad = [];
    for (const [key, text] of Object.entries(dict)) {
      const opens = text.split(open).length - 1;
      const closes = text.split(close).length - 1;
      const balanced = open === close ? opens % 2 === 0 : opens === closes;
      if (!balanced || foreign.some((q) => text.includes(q))) bad.push(`${key}: ${text}`);
    }
    expect(bad).toEqual([]);
  });

  it('holds the plural forms the language needs, and never a bare base key', () => {
    const needed = new Intl.PluralRules(tag).resolvedOptions().pluralCategories;
    for (const [base, listed] of pluralFamilies) {
      expect(dict[base], base).toBeUndefined();
      const forms = FORMS[base][id];
      for (const form of forms) expect(dict[`${base}_${form}`], `${base}_${form}`).toBeTruthy();
      if (forms.length === 0) continue;
      // What the plural rules can pick for a number either exists or falls back to _other.
      for (const category of needed) {
        const found = dict[`${base}_${category}`] ?? dict[`${base}_other`];
        expect(found, `${base} ${category}`).toBeTruthy();
      }
      if (listed.every((f) => forms.includes(f))) {
        // A family held in full carries every category the language distinguishes.
        for (const category of needed) expect(forms, `${base} ${category}`).toContain(category);
      }
      for (const form of forms) expect(params(dict[`${base}_${form}`]), base).toContain('n');
    }
  });
});

describe('Russian and English agree', () => {
  it('use the same parameters for every key both hold', () => {
    for (const key of Object.keys(en)) {
      expect(params(en[key]), key).toEqual(params(ru[key]));
    }
  });

  // Parameters the screens fill in; a text that lost one would show a hole.
  const NAMED = [
    ['progress.installFailed', ['error']],
    ['progress.assetsBytes', ['all', 'done', 'got', 'total']],
    ['progress.downloadingJava', ['done', 'major', 'name', 'total']],
    ['progress.importLoader', ['index', 'name', 'total']],
    ['storage.planNoSpace', ['free', 'need']],
    ['memory.textRunning', ['free', 'need', 'running']],
    ['updates.pixel.loaderNeeded', ['game', 'installed', 'loader', 'names', 'required']],
    ['catalog.pixel.otherVersion', ['name', 'own', 'version']],
    ['doctor.wrongVersion.needHave', ['have', 'need']],
    ['err.categoryExists', ['name']],
    ['err.modrinthCode', ['code']],
    ['home.pixel.continue', ['name', 'when']],
    ['lupdate.optionalText', ['current', 'version']],
    ['skins.badSize', ['h', 'w']],
    ['time.playedDaysAgo_one', ['n']],
    ['instance.mods.deps_other', ['n']]
  ];
  it.each(NAMED)('%s carries its parameters', (key, names) => {
    expect(params(ru[key])).toEqual(names);
    expect(params(en[key])).toEqual(names);
  });
});

describe('texts given for a key are used as they stand', () => {
  const SAMPLES = [
    ['progress.installDone', 'Установка {version} завершена', 'Finished installing {version}'],
    ['progress.etaMin', 'ещё ~{n} мин', '~{n} min left'],
    ['progress.modpackDone', 'Сборка «{name}» готова — ищи её в «Сборках».', 'Instance “{name}” is ready — find it in “Instances”.'],
    ['storage.err.busy', 'Я уже переношу сборки — подожди чуть-чуть.', "I'm already moving instances — hang on a moment."],
    ['authPage.okPixel', 'Я уже заканчиваю вход и скоро покажу твой скин. Мур!', "I'm finishing the sign-in and will show your skin in a moment. Purr!"],
    ['err.modNotFound', 'Не нашёл мод «{name}» на Modrinth', 'Couldn\'t find the mod “{name}” on Modrinth'],
    ['err.notOnModrinth', 'Этого файла нет на Modrinth', 'This file isn’t on Modrinth'],
    ['skins.badSize', 'Скин должен быть 64×64 или 64×32, а этот {w}×{h}.', 'A skin must be 64×64 or 64×32, but this one is {w}×{h}.'],
    ['settings.palette.gold', 'Золотолавовый', 'Lavagold'],
    ['settings.palette.pink', 'Velmora', 'Velmora'],
    ['lang.auto', 'Как в системе', 'Same as system'],
    ['accounts.lead', 'Выбери, кем играть, или добавь новый аккаунт.', 'Choose who to play as, or add a new account.'],
    ['instance.mods.deps_one', '{n} зависимость', '{n} dependency'],
    ['instance.mods.deps_many', '{n} зависимостей', null],
    ['time.playedDaysAgo_few', 'играл {n} дня назад', 'played {n} days ago'],
    ['skins.default.noor', 'Нур', 'Noor'],
    ['nav.instances', 'Мои сборки', null],
    ['home.pixel.ready', '«{name}» готова. Поехали?', null],
    ['doctor.conflict.title', 'Два мода не дружат', null],
    ['settings.launch.reason.notOption', 'это не похоже на параметр — параметры начинаются с «-»', null],
    ['disclosure.epilepsy_triggers', 'Триггеры светочувствительности', null],
    ['server.region.us_west', 'США — Запад', null],
    ['header.performance impact', 'Производительность', null],
    ['javaCheck.fix', 'Да, пусть Daradaz сам', null],
    ['doctor.badJava.textComputer', 'Игра упала ещё на старте на Java с компьютера: свою я скачать не смог. Проверь интернет — и я скачаю проверенную Java при следующем запуске.', null]
  ];
  // English null: the text is only given in Russian.
  it.each(SAMPLES)('%s', (key, ruText, enText) => {
    expect(ru[key]).toBe(ruText);
    if (enText !== null) expect(en[key]).toBe(enText);
  });
});
