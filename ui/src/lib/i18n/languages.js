// The interface languages in the order the settings dialog lists them.
export const LANGUAGES = [
  { id: 'ru', name: 'Русский', tag: 'ru-RU' },
  { id: 'orv', name: 'Русь', tag: 'ru-RU' },
  { id: 'en', name: 'English', tag: 'en-US' },
  { id: 'de', name: 'Deutsch', tag: 'de-DE' },
  { id: 'it', name: 'Italiano', tag: 'it-IT' },
  { id: 'fr', name: 'Français', tag: 'fr-FR' },
  { id: 'es', name: 'Español', tag: 'es-ES' },
  { id: 'pt', name: 'Português', tag: 'pt-BR' },
  { id: 'pl', name: 'Polski', tag: 'pl-PL' },
  { id: 'uk', name: 'Українська', tag: 'uk-UA' },
  { id: 'lv', name: 'Latviešu', tag: 'lv-LV' },
  { id: 'sv', name: 'Svenska', tag: 'sv-SE' },
  { id: 'zh', name: '简体中文', tag: 'zh-CN' },
  { id: 'ja', name: '日本語', tag: 'ja-JP' },
  { id: 'vi', name: 'Tiếng Việt', tag: 'vi-VN' }
];

const BY_ID = new Map(LANGUAGES.map((l) => [l.id, l]));

export function isLanguageId(id) {
  return typeof id === 'string' && BY_ID.has(id);
}

/** The locale tag of a language id; "ru-RU" for an id outside the table. */
export function tagOf(id) {
  return BY_ID.get(id)?.tag ?? 'ru-RU';
}

/**
 * The first preferred language that the interface has, by the part before the first "-";
 * "ru" when none matches or the languages cannot be read.
 */
export function systemLanguage(nav = globalThis.navigator) {
  try {
    const list = nav?.languages?.length ? nav.languages : [nav?.language];
    for (const entry of list) {
      if (typeof entry !== 'string') continue;
      const id = entry.toLowerCase().split('-')[0];
      if (BY_ID.has(id)) return id;
    }
  } catch {
    // an unreadable list counts as none
  }
  return 'ru';
}
