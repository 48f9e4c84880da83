// The crash doctor's words and buttons for a diagnosis, and the commands its buttons send.
import { invoke } from '../bridge.js';
import { catalogCommands } from '../catalog/api.js';
import { instanceTitle } from '../format.js';
import { settingsCommands } from '../settings/api.js';
import { translate } from '../i18n/i18n.svelte.js';

const NO_MOD_BUTTON = new Set(['outOfMemory', 'tooMuchMemory', 'java', 'badJava', 'launchArgs']);

export function crashText(d) {
  const mod = d.modName || d.modId || d.modFile || translate('doctor.someMod');
  const dep = d.dependencyName || d.dependencyId || translate('doctor.otherMod');
  switch (d.kind) {
    case 'outdatedDependency':
      return d.need
        ? translate('doctor.outdatedDependency.textNeed', { mod, dep, need: d.need })
        : translate('doctor.outdatedDependency.text', { mod, dep });
    case 'wrongVersion': {
      const parts = [
        d.dependencyId && d.dependencyId !== 'minecraft'
          ? translate('doctor.wrongVersion.textLoader', { mod, loader: dep })
          : translate('doctor.wrongVersion.text', { mod })
      ];
      if (d.need)
        parts.push(
          d.have
            ? translate('doctor.wrongVersion.needHave', { need: d.need, have: d.have })
            : translate('doctor.wrongVersion.need', { need: d.need })
        );
      parts.push(translate('doctor.wrongVersion.fix'));
      return parts.join(' ');
    }
    case 'corruptFile':
      return d.modFile ? translate('doctor.corruptFile.textFile', { file: d.modFile }) : translate('doctor.corruptFile.text');
    case 'java':
      return d.java != null ? translate('doctor.java.textVersion', { v: d.java }) : translate('doctor.java.text');
    case 'badJava':
      return translate(d.javaSource === 'computer' ? 'doctor.badJava.textComputer' : 'doctor.badJava.text');
    default: {
      const kind = KINDS.includes(d.kind) ? d.kind : 'unknown';
      return translate('doctor.' + kind + '.text', { mod, dep });
    }
  }
}

export const KINDS = [
  'missingDependency',
  'outdatedDependency',
  'wrongVersion',
  'conflict',
  'modError',
  'corruptFile',
  'outOfMemory',
  'tooMuchMemory',
  'java',
  'badJava',
  'launchArgs',
  'unknown'
];

export function crashTitle(d) {
  return translate('doctor.' + (KINDS.includes(d.kind) ? d.kind : 'unknown') + '.title');
}

const COPY_ID = /^c[0-9a-f]{16}$/;

/**
 * The instance that crashed, as the library names it: its row when the library holds it, else
 * the name the diagnosis carries (a copy's own), else its version (a primary row's id); null
 * when nothing names it.
 */
export function crashInstanceName(d, rows = []) {
  const row = rows.find((r) => r.rowId === d.rowId);
  if (row) return instanceTitle(row);
  if (d.rowLabel) return d.rowLabel;
  if (!d.rowId || COPY_ID.test(d.rowId)) return null;
  return instanceTitle({ kind: 'primary', sourceVersionId: d.rowId });
}

const modName = (d) => d.modName || d.modFile || translate('doctor.thisMod');
const depName = (d) => d.dependencyName || d.dependencyId || translate('doctor.neededMod');

/**
 * The fix buttons for a diagnosis, in order, before the always-present log button:
 * {id, label, accent, action (an id of CrashDoctorActions, or a settings tab to open), done}.
 */
export function doctorButtons(d) {
  const out = [];
  const kind = d.kind;
  const dep = (kind === 'missingDependency' || kind === 'outdatedDependency') && (d.dependencyProjectId || d.dependencyId);
  const reinstall = (kind === 'wrongVersion' || kind === 'corruptFile') && !!d.projectId;
  if (dep)
    out.push({ id: 'installDep', label: translate('doctor.installDep', { dep: depName(d) }), accent: true, action: 'installDependency', done: translate('doctor.doneDep', { dep: depName(d) }) });
  if (reinstall)
    out.push({
      id: 'reinstall',
      label: translate(kind === 'corruptFile' ? 'common.redownload' : 'doctor.installFitting'),
      accent: true,
      action: 'reinstallMod',
      done: translate('doctor.doneReinstall', { mod: modName(d) })
    });
  if ((d.modFile || d.projectId) && !NO_MOD_BUTTON.has(kind))
    out.push({ id: 'removeMod', label: translate('doctor.removeMod'), accent: !dep && !reinstall, action: 'removeMod', done: translate('doctor.doneRemove', { mod: modName(d) }) });
  if (kind === 'outOfMemory') out.push({ id: 'memory', label: translate('doctor.moreMemory'), accent: true, settings: 'game' });
  if (kind === 'tooMuchMemory') out.push({ id: 'memory', label: translate('doctor.changeMemory'), accent: true, settings: 'game' });
  if (kind === 'launchArgs') {
    out.push({ id: 'withoutArgs', label: translate('doctor.withoutArgs'), accent: true, action: 'withoutArgs', done: translate('doctor.doneArgs') });
    out.push({ id: 'openArgs', label: translate('doctor.openArgs'), accent: false, settings: 'launch' });
  }
  if (kind === 'java' || kind === 'badJava')
    out.push({ id: 'fixJava', label: translate('doctor.fixJava'), accent: true, action: 'fixJava', done: translate('doctor.doneJava') });
  return out;
}

/** The last diagnosis the launcher kept, and putting it away. */
export const DoctorApi = {
  lastCrash: () => invoke('doctor_last_crash'),
  dismiss: () => invoke('doctor_dismiss')
};

export function crashDoctorActions(exec = invoke) {
  const catalog = catalogCommands(exec);
  const settings = settingsCommands(exec);
  return {
    async installDependency(d) {
      if (d.dependencyProjectId) {
        await catalog.install(d.rowId, d.dependencyProjectId, 'mod', null);
        await exec('doctor_dismiss');
      } else if (d.dependencyId) {
        await exec('doctor_install_mod', { rowId: d.rowId, modId: d.dependencyId });
      }
    },
    async reinstallMod(d) {
      if (!d.projectId) return;
      await catalog.install(d.rowId, d.projectId, 'mod', null);
      await exec('doctor_dismiss');
    },
    async removeMod(d) {
      if (d.projectId) {
        await catalog.remove(d.rowId, d.projectId);
        await exec('doctor_dismiss');
      } else if (d.modFile) {
        await exec('doctor_remove_mod_file', { rowId: d.rowId, fileName: d.modFile });
      }
    },
    withoutArgs: () => settings.disableLaunchTweaks(),
    fixJava: (d) => exec('doctor_fix_java', { rowId: d.rowId })
  };
}
