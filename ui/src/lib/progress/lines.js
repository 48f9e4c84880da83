// The progress strip's lines of a job: its progress, its failure in the player's language and the
// notice of game files the server did not give, with a retry. Every domain that runs jobs uses them.
import { describeError, isCancelled } from '../errors.js';
import { createLauncherScreen } from '../gateway.js';
import { translate } from '../i18n/i18n.svelte.js';
import { clearLine, setNotice, setProgress } from './store.svelte.js';

export function showLaunchProgress(message, variant, phase = 'launch', detail = null) {
  setProgress({ phase, done: variant === 'indeterminate' ? 0 : 1, total: 1, message, variant, bytes: 0, ...(detail ? { detail } : {}) });
}

/** An error line of a failed job: its sentence in the player's language, the back end's text as detail. */
export function showFailure(key, e, phase = 'launch') {
  const { text, detail } = describeError(e);
  showLaunchProgress(translate(key, { error: text }), 'error', phase, detail);
}

/**
 * The end of a job that went through with asset objects the server did not give: the line says
 * how many and offers to fetch them again (an install of each version, which asks only for what
 * is missing; an import may have installed several). Without a version there is nothing to retry
 * with, and the line only tells.
 */
export function showSkippedAssets(n, versionId, screen = createLauncherScreen()) {
  const versions = [versionId].flat().filter((v) => typeof v === 'string' && v !== '');
  const retry = async () => {
    // The notice speaks of what is missing now; a retry that leaves some says so again.
    setNotice(null);
    showLaunchProgress(translate('progress.preparingInstall'), 'indeterminate', 'install');
    let again = 0;
    const still = [];
    try {
      for (const version of versions) {
        const left = skippedOf(await screen.installVanillaVersion(version));
        if (left) {
          again += left;
          still.push(version);
        }
      }
      if (again) showSkippedAssets(again, still, screen);
      else showLaunchProgress(translate('progress.installedVersion', { version: versions.join(', ') }), 'success', 'install');
    } catch (e) {
      if (isCancelled(e)) showLaunchProgress(translate('progress.installCancelled'), 'success', 'install');
      else showFailure('progress.installFailed', e, 'install');
    }
  };
  // The job is over: its line gives way to the notice, which outlives the game's start lines.
  clearLine();
  setNotice({
    message: translate('progress.assetsSkipped', { n }),
    ...(versions.length ? { action: { label: translate('common.retry'), run: retry } } : {})
  });
}

/** How many asset objects an install's or a launch's answer says were skipped. */
export function skippedOf(answer) {
  const n = answer && typeof answer === 'object' ? answer.skippedAssets : 0;
  return Number.isInteger(n) && n > 0 ? n : 0;
}
