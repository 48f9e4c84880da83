import { beforeEach, describe, expect, it } from 'vitest';
import { setLanguageChoice } from '../i18n/i18n.svelte.js';
import { stubWindow } from '../test-window.js';
import { diagnosis } from '../../../tests/diagnosis.js';
import { KINDS, crashDoctorActions, crashInstanceName, crashText, crashTitle, doctorButtons } from './doctor.js';

const diag = (kind, over = {}) => diagnosis(kind, { rowId: 'c1', ...over });

describe('crash doctor', () => {
  beforeEach(() => setLanguageChoice('ru'));

  it('offers the buttons each kind calls for', () => {
    const mod = { modFile: 'sodium.jar', projectId: 'AANobbMI', modName: 'Sodium' };
    const cases = [
      ['missingDependency', { ...mod, dependencyId: 'fabric-api' }, ['installDep', 'removeMod']],
      ['missingDependency', { modFile: 'x.jar' }, ['removeMod']],
      ['outdatedDependency', { dependencyProjectId: 'P7dR8mSH' }, ['installDep']],
      ['wrongVersion', mod, ['reinstall', 'removeMod']],
      ['wrongVersion', { modFile: 'x.jar' }, ['removeMod']],
      ['conflict', mod, ['removeMod']],
      ['modError', { modFile: 'x.jar' }, ['removeMod']],
      ['modError', {}, []],
      ['corruptFile', mod, ['reinstall', 'removeMod']],
      ['outOfMemory', mod, ['memory']],
      ['tooMuchMemory', {}, ['memory']],
      ['java', mod, ['fixJava']],
      ['badJava', {}, ['fixJava']],
      ['launchArgs', mod, ['withoutArgs', 'openArgs']],
      ['unknown', {}, []],
      ['unknown', { modFile: 'x.jar' }, ['removeMod']]
    ];
    for (const [kind, over, want] of cases) {
      const got = doctorButtons(diag(kind, over));
      expect(got.map((b) => b.id), kind + JSON.stringify(over)).toEqual(want);
    }
    // The remove button is the accent one only when no install button stands before it.
    expect(doctorButtons(diag('conflict', mod))[0].accent).toBe(true);
    expect(doctorButtons(diag('wrongVersion', mod))[1].accent).toBe(false);
    expect(doctorButtons(diag('corruptFile', mod))[0].label).toBe('Скачать заново');
    expect(doctorButtons(diag('wrongVersion', mod))[0].label).toBe('Поставить подходящую версию');
    expect(doctorButtons(diag('outOfMemory'))[0]).toMatchObject({ label: 'Дать игре больше памяти', settings: 'game' });
    expect(doctorButtons(diag('missingDependency', { dependencyId: 'fabric-api' }))[0].label).toBe('Поставить «fabric-api»');
    expect(doctorButtons(diag('missingDependency', { modFile: 'a.jar', dependencyProjectId: 'P' }))[0].label).toBe('Поставить «нужный мод»');
  });

  it("names the instance that crashed: the library's row, else the diagnosis's own name, else its version", () => {
    const rows = [
      { rowId: '1.20.1-fabric', kind: 'primary', sourceVersionId: '1.20.1-fabric', label: '1.20.1-fabric' },
      { rowId: 'c0123456789abcdef', kind: 'copy', sourceVersionId: '1.20.1', label: 'Хардкор' }
    ];
    const cases = [
      [{ rowId: '1.20.1-fabric' }, 'Fabric 1.20.1'],
      [{ rowId: 'c0123456789abcdef', rowLabel: 'Прежнее имя' }, 'Хардкор'],
      [{ rowId: 'c00000000000000ff', rowLabel: 'Удалённая' }, 'Удалённая'],
      [{ rowId: 'c00000000000000ff', rowLabel: null }, null],
      [{ rowId: '1.12.2' }, 'Minecraft 1.12.2'],
      [{ rowId: '' }, null]
    ];
    for (const [over, want] of cases) expect(crashInstanceName(diag('unknown', over), rows), JSON.stringify(over)).toBe(want);
  });

  it('words each diagnosis from the dictionary, never from the back end', () => {
    const cases = [
      [diag('outdatedDependency', { modName: 'Create', dependencyName: 'Flywheel', need: '>=0.6' }), 'Моду «Create» нужна другая версия «Flywheel» (>=0.6). Давай обновим «Flywheel» — или уберём «Create».'],
      [diag('outdatedDependency', { modId: 'create' }), 'Моду «create» нужна другая версия «другой мод». Давай обновим «другой мод» — или уберём «create».'],
      [diag('wrongVersion', { modName: 'Sodium', dependencyId: 'minecraft', need: '1.20.1', have: '1.21' }), 'Мод «Sodium» сделан для другой версии Minecraft. Ему нужна 1.20.1, а у тебя 1.21. Поставь подходящую версию мода или убери его.'],
      [diag('wrongVersion', { modName: 'Sodium', dependencyId: 'fabricloader', dependencyName: 'Fabric Loader', need: '0.16' }), 'Мод «Sodium» сделан для другой версии загрузчика Fabric Loader. Ему нужна 0.16. Поставь подходящую версию мода или убери его.'],
      [diag('wrongVersion', {}), 'Мод «один из модов» сделан для другой версии Minecraft. Поставь подходящую версию мода или убери его.'],
      [diag('corruptFile', { modFile: 'a.jar' }), 'Файл «a.jar» повредился — наверное, скачался не до конца. Убери его, а потом поставь мод заново.'],
      [diag('corruptFile'), 'Один из файлов модов повредился — наверное, скачался не до конца. Загляни в лог: там написано, какой именно.'],
      [diag('java', { java: 21 }), 'Этой игре нужна Java 21. Давай я скачаю её и буду запускать эту игру на ней?'],
      [diag('java'), 'Этой игре нужна более новая Java. Давай я скачаю её и буду запускать эту игру на ней?'],
      [diag('badJava', { javaSource: 'computer' }), 'Игра упала ещё на старте на Java с компьютера: свою я скачать не смог. Проверь интернет — и я скачаю проверенную Java при следующем запуске.'],
      [diag('badJava', { javaSource: 'launcher' }), 'Игра упала ещё на старте, и похоже, виновата сама Java. Давай я заменю её на свою, проверенную?'],
      [diag('missingDependency', { modFile: 'x.jar', dependencyId: 'fabric-api' }), 'Мод «x.jar» дружит только с модом «fabric-api», а его в сборке нет. Давай поставим «fabric-api» — или уберём «x.jar», если он не нужен.'],
      [diag('conflict', { modName: 'A', dependencyName: 'B' }), 'Моды «A» и «B» не умеют работать вместе и мешают друг другу. Оставь какой-то один — я могу убрать «A».'],
      [diag('outOfMemory'), 'Игре стало тесно: модов много, а памяти для них мало. Дай ей побольше в настройках — и попробуем снова.'],
      [diag('launchArgs'), 'Игра упала почти сразу, а у тебя включены свои параметры запуска. Давай попробуем без них?'],
      [diag('somethingNew'), 'Игра закрылась сама. Точную причину я пока не нашёл — загляни в лог, там всё записано.']
    ];
    for (const [d, want] of cases) expect(crashText(d), d.kind).toBe(want);
    expect(KINDS.map((k) => crashTitle(diag(k)))).toEqual([
      'Не хватает одного мода',
      'Нужна другая версия мода',
      'Мод не подходит к этой версии',
      'Два мода не дружат',
      'Игре помешал мод',
      'Файл мода не докачался',
      'Игре не хватило памяти',
      'Слишком много памяти',
      'Нужна другая Java',
      'Java сломалась',
      'Может, дело в параметрах запуска',
      'Игра неожиданно закрылась'
    ]);
  });

  it('sends the fix commands the diagnosis allows', async () => {
    const stub = stubWindow().on('content_install', null).on('doctor_dismiss', null).on('doctor_install_mod', null).on('content_remove', null).on('doctor_remove_mod_file', null);
    const { invoke } = await import('../bridge.js');
    const a = crashDoctorActions(invoke);
    await a.installDependency(diag('missingDependency', { dependencyProjectId: 'P7', dependencyId: 'fabric-api' }));
    await a.installDependency(diag('missingDependency', { dependencyId: 'fabric-api' }));
    await a.removeMod(diag('conflict', { projectId: 'AA', modFile: 'a.jar' }));
    await a.removeMod(diag('conflict', { modFile: 'a.jar' }));
    expect(stub.calls.map((c) => [c.cmd, c.args])).toEqual([
      ['content_install', { rowId: 'c1', projectId: 'P7', projectType: 'mod', versionId: null }],
      ['doctor_dismiss', {}],
      ['doctor_install_mod', { rowId: 'c1', modId: 'fabric-api' }],
      ['content_remove', { rowId: 'c1', projectId: 'AA' }],
      ['doctor_dismiss', {}],
      ['doctor_remove_mod_file', { rowId: 'c1', fileName: 'a.jar' }]
    ]);
  });
});
