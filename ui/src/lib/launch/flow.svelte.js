// One Play button's launch: the launch command, the question a non-started outcome asks, the
// answer's command and the launch again. Failures and cancellations end in the progress line.
import { errorText, invoke, listen, logUi } from '../bridge.js';
import { isCancelled } from '../errors.js';
import { InstancesApi } from '../instances/api.js';
import { translate } from '../i18n/i18n.svelte.js';
import { createLauncherScreen } from '../gateway.js';
import { clearLine } from '../progress/store.svelte.js';
import { showFailure, showLaunchProgress, showSkippedAssets, skippedOf } from '../progress/lines.js';

/** Calls back (without the payload) on every "play-stats-changed"; returns the unsubscribe. */
export function listenPlayStats(callback) {
  try {
    return listen('play-stats-changed', () => callback());
  } catch {
    return () => {};
  }
}

function firstText(...values) {
  for (const v of values) if (typeof v === 'string' && v !== '') return v;
  return '';
}

export class LaunchFlow {
  busy = $state(false);
  updatePrompt = $state(null);
  trackPrompt = $state(null);
  memoryPrompt = $state(null);
  argsPrompt = $state(null);
  javaPrompt = $state(null);
  backupNote = $state(null);

  constructor(afterChange, { exec = invoke, screen = createLauncherScreen(exec), instances = InstancesApi } = {}) {
    this.afterChange = afterChange ?? (async () => {});
    this.exec = exec;
    this.screen = screen;
    this.instances = instances;
  }

  get asking() {
    return !!(this.updatePrompt || this.trackPrompt || this.memoryPrompt || this.argsPrompt || this.javaPrompt);
  }

  #clearPrompts() {
    this.updatePrompt = null;
    this.trackPrompt = null;
    this.memoryPrompt = null;
    this.argsPrompt = null;
    this.javaPrompt = null;
  }

  /** versionId: the version the launch prepares, for fetching skipped files again. */
  async run(start, fallbackBase, title, versionId = null) {
    if (this.busy) return;
    this.#clearPrompts();
    this.busy = true;
    showLaunchProgress(
      title ? translate('progress.preparingLaunchOf', { title }) : translate('progress.preparingLaunch'),
      'indeterminate'
    );
    try {
      const outcome = (await start()) ?? {};
      const status = outcome.status;
      if (status === 'needsOfficialUpdate') {
        clearLine();
        const baseVersionId = firstText(outcome.baseVersionId, outcome.base_version_id, fallbackBase);
        const remoteSha1 = firstText(outcome.remoteSha1, outcome.remote_sha1);
        this.updatePrompt = { baseVersionId, remoteSha1, start };
        logUi('Спрашиваю про обновление ' + baseVersionId + ' от Mojang, кнопка «Играть» ждёт ответа');
      } else if (status === 'needsTrackUpdate') {
        clearLine();
        const { status: _, ...rest } = outcome;
        this.trackPrompt = { ...rest, title, start };
        logUi('Предлагаю перейти с ' + outcome.current + ' на ' + outcome.latest + ', кнопка «Играть» ждёт ответа');
      } else if (status === 'lowMemory') {
        clearLine();
        this.memoryPrompt = { freeMb: outcome.freeMb, needMb: outcome.needMb, running: outcome.running, start, fallbackBase, title };
        logUi('Мало памяти: свободно ' + outcome.freeMb + ' МБ из нужных ' + outcome.needMb + ', запущено игр: ' + outcome.running + ' — спрашиваю');
      } else if (status === 'badArgs') {
        clearLine();
        this.argsPrompt = { detail: outcome.detail ?? '', start, fallbackBase, title };
        logUi('Java не приняла параметры запуска (' + outcome.detail + ') — спрашиваю, запустить ли без них');
      } else if (status === 'badJava') {
        clearLine();
        this.javaPrompt = { rowId: outcome.rowId, problem: outcome.problem, path: outcome.path, start, fallbackBase, title };
        logUi('Выбранная Java не годится (' + outcome.problem + ', ' + outcome.path + ') — спрашиваю, пусть ли Daradaz подберёт сам');
      } else if (skippedOf(outcome)) {
        logUi('Игра запущена без ' + skippedOf(outcome) + ' файлов ассетов — сервер их не отдал');
        showSkippedAssets(skippedOf(outcome), versionId, this.screen);
      } else {
        showLaunchProgress(title ? translate('progress.launchedOf', { title }) : translate('progress.launched'), 'success');
      }
    } catch (e) {
      if (isCancelled(e)) {
        logUi('Запуск отменён');
        showLaunchProgress(translate('progress.launchCancelled'), 'success');
      } else {
        // The log keeps the launcher's own text, whatever language the window speaks.
        logUi('Запуск не удался: ' + errorText(e));
        showFailure('progress.launchFailed', e);
      }
    } finally {
      this.busy = false;
    }
  }

  async answer(update) {
    const p = this.updatePrompt;
    if (!p || this.busy) return;
    this.busy = true;
    logUi('Ответ про обновление ' + p.baseVersionId + ': ' + (update ? 'скачать свежую' : 'как есть'));
    showLaunchProgress(translate(update ? 'progress.updating' : 'progress.launchingAsIs'), 'indeterminate');
    try {
      if (update) await this.screen.applyOfficialVersionUpdate(p.baseVersionId);
      else await this.screen.declineOfficialVersionUpdate(p.baseVersionId, p.remoteSha1);
      await this.afterChange();
    } catch (e) {
      this.busy = false;
      logUi('Ответ про обновление не сработал: ' + errorText(e));
      showFailure('common.failed', e);
      return;
    }
    this.busy = false;
    await this.run(p.start, p.baseVersionId);
  }

  async answerTrack(switchVersion) {
    const p = this.trackPrompt;
    if (!p || this.busy) return;
    this.busy = true;
    this.backupNote = null;
    logUi('Ответ про переход на ' + p.latest + ': ' + (switchVersion ? 'перейти' : 'остаться на ' + p.current));
    showLaunchProgress(
      switchVersion
        ? p.backupWorlds
          ? translate('track.progress.backup')
          : translate('track.progress.switch', { version: p.latest })
        : translate('progress.launchingAsIs'),
      'indeterminate'
    );
    try {
      if (switchVersion) {
        const answer = await this.instances.applyTrack(p.rowId, p.latest);
        if (answer && typeof answer.backup === 'string' && answer.backup) this.backupNote = answer.backup;
      } else {
        await this.instances.declineTrack(p.rowId, p.latest);
      }
      await this.afterChange();
    } catch (e) {
      this.busy = false;
      logUi('Ответ про переход не сработал: ' + errorText(e));
      showFailure('common.failed', e);
      return;
    }
    this.busy = false;
    await this.run(p.start, switchVersion ? p.latest : p.current, p.title);
  }

  async #answerSimple(field, yes, logLine, command) {
    const p = this[field];
    if (!p || this.busy) return;
    this[field] = null;
    logUi(logLine);
    if (!yes) return;
    try {
      await command(p);
    } catch (e) {
      showFailure('common.failed', e);
      return;
    }
    await this.run(p.start, p.fallbackBase, p.title);
  }

  answerMemory(launch) {
    return this.#answerSimple(
      'memoryPrompt',
      launch,
      'Ответ про память: ' + (launch ? 'всё равно запустить' : 'не сейчас'),
      () => this.exec('launcher_memory_confirm')
    );
  }

  answerArgs(launch) {
    return this.#answerSimple(
      'argsPrompt',
      launch,
      'Ответ про параметры запуска: ' + (launch ? 'запустить без них' : 'отмена'),
      () => this.exec('launch_tweaks_skip_once')
    );
  }

  answerJava(fix) {
    return this.#answerSimple(
      'javaPrompt',
      fix,
      'Ответ про Java: ' + (fix ? 'пусть Daradaz сам' : 'отмена'),
      (p) => this.exec('launcher_java_reset', { rowId: p.rowId })
    );
  }

  dismissBackupNote() {
    this.backupNote = null;
  }

  /** Drops a waiting official-update question (the home screen does when a version is chosen). */
  dropUpdatePrompt() {
    this.updatePrompt = null;
  }

  cancel() {
    return this.screen.cancelMinecraftOperation();
  }
}
