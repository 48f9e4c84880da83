// The unit tests switch languages and translate at once, as a page does once its dictionaries
// are there: every dictionary is loaded before the tests run.
import { LANGUAGES, loadLanguage } from './i18n.svelte.js';

await Promise.all(LANGUAGES.map((l) => loadLanguage(l.id)));
