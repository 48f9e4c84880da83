// What the skins screen treats as worn and lists, from the library and the profile.
import { STEVE, defaultSkins, skinKeyEqual } from './skins.js';

export const savedEntry = (s) => ({ key: 'saved:' + s.id, name: s.name, variant: s.variant, url: s.dataUrl, savedId: s.id });
export const defaultEntry = (d, t) => ({ key: d.key, name: t(d.label), variant: d.variant, url: d.url, savedId: null });

export function skinEntries(saved, t) {
  return [...(saved ?? []).map(savedEntry), ...defaultSkins.map((d) => defaultEntry(d, t))];
}

/** The skin the screen shows as worn. */
export function currentSkin({ msUuid, profile, entries }) {
  const wornKey = msUuid ? (profile?.skinKey ?? null) : null;
  if (msUuid && profile?.skinDataUrl) {
    const hit = entries.find((e) => skinKeyEqual(profile.skinKey, e.key));
    return {
      key: profile.skinKey ?? 'remote',
      name: hit?.name ?? profile.name,
      variant: profile.skinVariant,
      url: profile.skinDataUrl,
      savedId: hit?.savedId ?? null
    };
  }
  return entries.find((e) => skinKeyEqual(wornKey, e.key)) ?? entries.find((e) => e.url === STEVE && e.key.startsWith('default:steve')) ?? null;
}

export const activeCapeOf = (profile) => profile?.capes?.find((c) => c.active) ?? null;

/** The next stage controls after a press: dancing and one activity exclude each other. */
export function pressControl(state, control) {
  const s = { ...state };
  if (control === 'dance') {
    s.dancing = !s.dancing;
    if (s.dancing) s.activity = null;
  } else if (control === 'yablochko') {
    s.dancing = false;
    s.activity = null;
  } else {
    s.activity = s.activity === control ? null : control;
    if (s.activity) s.dancing = false;
  }
  return s;
}
