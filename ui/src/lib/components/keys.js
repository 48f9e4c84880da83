/**
 * Whether a key event is the Tab key, also with Shift: the Linux web view names Shift+Tab's key
 * "Unidentified" (the toolkit's left-tab key), so its physical key tells.
 */
export function isTabKey(e) {
  return e.key === 'Tab' || e.code === 'Tab';
}
