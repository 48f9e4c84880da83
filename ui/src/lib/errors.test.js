import { beforeEach, describe, expect, it } from 'vitest';
import { ERROR_PATTERNS, describeError, friendlyError, isCancelled, isNotBuilt, matchError } from './errors.js';
import { setLanguageChoice, translate } from './i18n/i18n.svelte.js';

// One sample per row, in table order: the back-end text and the key and params it must give.
const ROWS = [
  ['Отменено', 'err.cancelled'],
  ['Вход отменён.', 'err.loginCancelled'],
  ['Сначала войди через Microsoft — аккаунтом, где куплен Minecraft.', 'err.signInFirst'],
  ['Не выбрана версия', 'err.noVersion'],
  ['Версия не установлена', 'err.notInstalled'],
  ['Не выбран ник', 'err.noNick'],
  ['Не выбрана сборка', 'err.noInstance'],
  ['Сборка не найдена', 'err.instanceNotFound'],
  ['Нельзя удалить основную сборку', 'err.cantDeletePrimary'],
  ['Основную сборку нельзя переименовать', 'err.cantRenamePrimary'],
  ['Некорректное имя категории', 'err.badName'],
  ['Категория «Моды» уже есть', 'err.categoryExists', { name: 'Моды' }],
  ['Слишком много категорий', 'err.tooManyCategories'],
  ['Категория не найдена', 'err.categoryNotFound'],
  ['Папка назначения уже существует', 'err.folderExists'],
  ['Modrinth недоступен: тайм-аут', 'err.modrinthDown'],
  ['Modrinth ответил 503', 'err.modrinthCode', { code: '503' }],
  ['Не найдено на Modrinth', 'err.modrinthNotFound'],
  ['Моды не работают в обычной версии без загрузчика — выбери сборку с Fabric, Forge, NeoForge или Quilt.', 'err.needsLoader'],
  ['Нет подходящей версии для Minecraft 1.20.1', 'err.noFittingVersion', { game: '1.20.1' }],
  ['Сервер ответил 404', 'err.downloadFailed'],
  ['Файл скачался с ошибкой (не совпала контрольная сумма)', 'err.checksum'],
  ['Такого мира нет в этой сборке', 'err.noSuchWorld'],
  ['Не нашёл мод «sodium» на Modrinth', 'err.modNotFound', { name: 'sodium' }],
  ['У сборки нет версий для скачивания', 'err.packNoVersions'],
  ['Файл сборки повреждён', 'err.packCorrupt'],
  ['Это не сборка Modrinth (нет modrinth.index.json)', 'err.notModrinthPack'],
  ['Вход через Microsoft ещё не настроен в этой сборке лаунчера.', 'err.msaNotConfigured'],
  ['Не удалось открыть браузер: нет xdg-open', 'err.browser'],
  ['Microsoft не пустил: invalid_grant', 'err.msaDenied'],
  ['Ответ Microsoft не совпал с запросом', 'err.msaMismatch'],
  ['Minecraft недоступен: 502', 'err.serverDown'],
  ['На этом аккаунте нет Xbox-профиля', 'err.noXboxProfile'],
  ['Xbox недоступен в регионе этого аккаунта', 'err.xboxRegion'],
  ['Аккаунту нужно подтверждение возраста', 'err.xboxAge'],
  ['Детский аккаунт: нужна семья', 'err.xboxChild'],
  ['Xbox Live не принял вход', 'err.xboxDenied'],
  ['На этом аккаунте нет Minecraft: Java Edition.', 'err.noMinecraft'],
  ['Вход занял слишком долго', 'err.loginTimeout'],
  ['Вход устарел: refresh token', 'err.loginExpired'],
  ['Windows не смог зашифровать аккаунты', 'err.encrypt'],
  ['Не удалось запустить Java: нет файла', 'err.javaStart'],
  ['Java не найдена', 'err.javaNotFound'],
  ['Сначала закрой игру — пока она запущена, лаунчер обновлять нельзя', 'err.launcherGameRunning'],
  ['Обновление уже скачивается', 'err.launcherUpdateBusy'],
  ['Обновлений нет', 'err.launcherNoUpdate'],
  ['Файл обновления не прошёл проверку подписи — ставить его не буду', 'err.launcherUpdateUnsigned'],
  ['Не получилось скачать обновление — проверь интернет', 'err.launcherUpdateNetwork'],
  ['Не получилось установить обновление', 'err.launcherUpdateFailed'],
  ['Эта сборка сейчас запущена — закрой игру и попробуй ещё раз', 'err.rowRunning'],
  ['Эта Java сейчас работает в запущенной игре — закрой игру и попробуй ещё раз', 'err.javaRunning'],
  ['Эта Java уже скачивается', 'err.javaInstalling'],
  ['Не получилось заменить Java: занято', 'err.javaReplace'],
  ['Контрольная сумма JRE не совпала', 'err.checksum'],
  ['В каталоге net.adoptium.java нет пакета java≥21 для x64', 'err.noJavaPackage', { v: '21' }],
  ['Quilt не поддерживает версию: 1.13', 'err.quiltUnsupported', { game: '1.13' }],
  ['Для Minecraft 1.16.5 нет NeoForge', 'err.noNeoForge', { game: '1.16.5' }],
  ['Для Minecraft 1.0 нет Forge (список пуст)', 'err.noForge', { game: '1.0' }],
  ['Версии 1.99 нет в официальном манифесте Mojang', 'err.notInManifest', { v: '1.99' }],
  ['Сеть: timeout. Кеш versions_cache.json: нет файла', 'err.offline'],
  ['Эта сборка уже обновляется — подожди немного', 'err.updateBusy'],
  ['Файл занят — закрой игру и попробуй ещё раз', 'err.fileBusy'],
  ['Другой запущенный лаунчер держит файлы лаунчера и не отвечает — закрой его и попробуй ещё раз', 'err.recordsBusy'],
  ['Файл не найден — возможно, его уже обновили или удалили', 'err.updateFileGone'],
  ['Этого файла нет на Modrinth', 'err.notOnModrinth'],
  ['В этой сборке нет загрузчика модов', 'err.noLoader'],
  ['У новой версии нет файла', 'err.noVersionFile'],
  ['Выгрузка уже идёт — подожди, пока закончится', 'err.exportBusy'],
  ['Не нашёл версию загрузчика — запусти сборку один раз и попробуй снова', 'err.exportLoader'],
  ['Нечего выгружать — отметь хотя бы одну папку', 'err.exportEmpty'],
  ['Не получилось записать выгрузку: диск полон', 'err.exportWrite', { error: 'диск полон' }],
  ['Не нашёл, куда сохранить выгрузку', 'err.exportNoPlace'],
  ['Перенос уже идёт', 'err.transferBusy'],
  ['Не понял, какая версия Minecraft у этой сборки', 'err.importNoVersion'],
  ['Папка не найдена', 'err.importFolderGone'],
  ['Не выбрано ни одной сборки', 'err.importNothing'],
  ['В этой папке не нашёл сборок Minecraft', 'err.importNotFound'],
  ['Это та же самая сборка', 'err.transferSame'],
  ['В той сборке ещё ничего нет', 'err.transferEmpty'],
  ['Не получилось зашифровать аккаунты', 'err.encrypt'],
  ['Ely.by недоступен — проверь интернет.', 'err.serverDown'],
  ['Вход в Ely.by устарел — войди заново. (Ely.by отказал во входе)', 'err.loginExpired'],
  ['Неверная контрольная сумма файла af_za.lang', 'err.checksum'],
  ['SHA1 version.json для 1.21 не совпадает с манифестом Mojang', 'err.checksum'],
  ['Не читается описание сборки: лишняя запятая', 'err.packCorrupt'],
  ['Ассет minecraft/lang/af_za.lang не скачался: HTTP 503 для https://resources.download.minecraft.net/12/1234', 'err.assetHttp', { name: 'minecraft/lang/af_za.lang', status: '503' }],
  ['Ассет minecraft/lang/af_za.lang не скачался: HTTP Could not resolve host (https://resources.download.minecraft.net/12/1234)', 'err.assetDownload', { name: 'minecraft/lang/af_za.lang' }],
  ['HTTP 404', 'err.httpStatus', { status: '404' }],
  ['HTTP 404 для https://libraries.minecraft.net/a/b.jar', 'err.httpFile', { status: '404' }],
  ['Maven HTTP https://repo1.maven.org/maven2/net/sf/jopt-simple/5.0.4/jopt-simple-5.0.4.jar.sha1: HTTP 404', 'err.fileHttp', { file: 'jopt-simple-5.0.4.jar.sha1', status: '404' }],
  ['client.jar HTTP: HTTP 403 для https://piston-data.mojang.com/v1/objects/x/client.jar', 'err.fileHttp', { file: 'client.jar', status: '403' }],
  ['HTTP Could not resolve host: libraries.minecraft.net (https://libraries.minecraft.net/a/b.jar)', 'err.network'],
  ['Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn\'t connect to server', 'err.network'],
  ['ответ не прочитался: неожиданный конец', 'err.badAnswer'],
  ['Файл client.jar скачался не полностью', 'err.incomplete', { name: 'client.jar' }],
  ['Файл версии 1.21 повреждён — установи версию заново', 'err.versionBroken', { v: '1.21' }],
  ['Нет файла настройки журнала игры «client-1.12.xml» или он изменён.', 'err.logConfig'],
  ['Список версий Mojang не скачался (HTTP 503), сохранённого нет: нет файла', 'err.versionList'],
  ['Некорректный id версии: «../x»', 'err.badVersionId'],
  ['В version.json нет assetIndex', 'err.versionFiles'],
  ['libraries[3]: небезопасный путь «../x.jar»', 'err.versionFiles'],
  ['Forge: недопустимая версия «1.20.1-47;x»', 'err.loaderVersionBad', { v: '1.20.1-47;x' }],
  ['Forge installer --installClient завершился с кодом 1', 'err.installerFailed'],
  ['install_profile.json: нет data.PATCHED.client', 'err.loaderMeta'],
  ['gameDir: путь не UTF-8', 'err.pathNotUtf8'],
  ['Не получилось скачать Eclipse Temurin 21: HTTP 503 для https://x', 'err.javaDownload', { name: 'Eclipse Temurin', major: '21' }],
  ['Скачанная Java не запускается: OpenJDK21.tar.gz', 'err.javaBroken'],
  ['Неизвестный поставщик Java', 'err.javaVendor'],
  ['Не получилось спросить Eclipse Temurin о Java: HTTP 503', 'err.javaVendorDown', { vendor: 'Eclipse Temurin' }],
  ['Папка рантайма не найдена', 'err.javaRuntimeGone'],
  ['SHA-256 скачанного файла не совпадает с выпуском', 'err.authlib'],
  ['Странный путь в сборке: ../../x', 'err.packBadPath', { path: '../../x' }],
  ['В сборке не указана версия Minecraft', 'err.packNoGame'],
  ['Эта версия от другого проекта', 'err.wrongProjectVersion'],
  ['У версии нет файлов', 'err.versionNoFile'],
  ['Такой тип пока не ставится: plugin', 'err.typeUnsupported'],
  ['Не похоже на проект Modrinth', 'err.notModrinthProject'],
  ['Некорректный сервер', 'err.notModrinthServer'],
  ['Сервер не найден', 'err.serverNotFound'],
  ['NBT: данные обрываются', 'err.serversDat'],
  ['Следить за новыми версиями может только сборка без загрузчика модов', 'err.trackNeedsVanilla'],
  ['Странное имя файла у мода', 'err.badModFile'],
  ['Xbox Live не выдал токен', 'err.signInBroken'],
  ['У аккаунта Ely.by нет персонажа', 'err.elyNoProfile'],
  ['Введи ник или почту и пароль от Ely.by', 'err.elyEmpty'],
  ['Неверный пароль или код.', 'err.elyWrongCode'],
  ['Неверный ник, почта или пароль.', 'err.elyWrong'],
  ['Не удалось подготовить вход: нет случайных чисел', 'err.signInPrepare'],
  ['Вход через Microsoft уже идёт. Закончи его в браузере или отмени.', 'err.msaBusy'],
  ['Копирование сборки прервалось: No space left on device (os error 28)', 'err.importCopy'],
  ['mods/sodium.jar: Сервер ответил 404', 'err.packFile', { path: 'mods/sodium.jar', error: 'Сервер ответил 404' }],
  ['No space left on device (os error 28)', 'err.diskFull'],
  ['Permission denied (os error 13)', 'err.noPermission'],
  ['Input/output error (os error 5)', 'err.io'],
  ['Аккаунты заперты: ключ к файлу аккаунтов сейчас недоступен', 'accounts.locked'],
  ['Сборка подозрительно сжата: из архива в 2 МиБ получилось бы 3072 МиБ файлов', 'err.packCorrupt'],
  ['Не хватает места на диске: сборке нужно 900 МиБ, свободно 12 МиБ', 'err.diskFull']
];

describe('error table', () => {
  it('has one sample for each row, in order', () => {
    expect(ERROR_PATTERNS.length).toBeGreaterThanOrEqual(78);
    expect(ROWS).toHaveLength(ERROR_PATTERNS.length);
  });

  ROWS.forEach(([text, key, params], i) =>
    it(`row ${i + 1}: ${key}`, () => {
      // The sample is caught by its own row, not by an earlier one.
      expect(ERROR_PATTERNS.findIndex((r) => r.pattern.test(text))).toBe(i);
      const hit = matchError(text);
      expect(hit.key).toBe(key);
      if (params) expect(hit.params).toEqual(params);
    })
  );

  const traps = [
    // Anchored at the end: more words after the number match nothing.
    ['Modrinth ответил 503 слишком часто', null],
    // Row 1 needs the whole text, though it still counts as a cancellation.
    ['Установка прервана: Отменено', null],
    ['Сервер ответил 404', 'err.downloadFailed'],
    ['Сервер недоступен: 127.0.0.1', 'err.serverDown'],
    ['Папка сборки пропала', 'err.importFolderGone'],
    ['Конфликт имени папки', 'err.folderExists'],
    ['invalid args `spec` for command `tray_sync`: missing field `quit`', null],
    ['Некорректное имя', 'err.badName'],
    ['Некорректное имя файла', null],
    // The Linux build's own wording of the account file's encryption failure.
    ['Не получилось зашифровать аккаунты', 'err.encrypt'],
    ['Файл скачался с ошибкой (не совпал размер)', 'err.checksum']
  ];
  for (const [text, key] of traps)
    it(`trap: ${text}`, () => expect(matchError(text)?.key ?? null).toBe(key));
});

describe('friendlyError', () => {
  beforeEach(() => setLanguageChoice('en'));

  it('translates by the table in English, with the named groups as params', () => {
    expect(friendlyError('Категория «Моды» уже есть')).toBe('Category “Моды” already exists');
    expect(friendlyError('Modrinth ответил 503')).toBe('Modrinth replied with error 503');
    expect(friendlyError('Файл скачался с ошибкой (сумма)')).toBe(friendlyError('Контрольная сумма JRE не совпала'));
    expect(friendlyError('Modrinth ответил 503 x')).toBe('Modrinth ответил 503 x');
    expect(friendlyError(new Error('Отменено'))).toBe(translate('err.cancelled'));
  });

  it('words a running transfer as an import outside Russian, as the other dictionaries do', () => {
    const cases = [
      ['en', 'An import is already running — wait for it to finish.'],
      ['de', 'Ein Import läuft schon — warte, bis er fertig ist.'],
      // A dictionary without the text falls back to the English one.
      ['ja', 'An import is already running — wait for it to finish.'],
      ['ru', 'Перенос уже идёт']
    ];
    for (const [lang, text] of cases) {
      setLanguageChoice(lang);
      expect(friendlyError('Перенос уже идёт'), lang).toBe(text);
    }
  });

  it('words the encryption failure in every language but Russian, without naming Windows', () => {
    const cases = [
      ['en', "Couldn't encrypt the accounts"],
      ['de', 'Die Konten ließen sich nicht verschlüsseln'],
      ['uk', 'Не вдалося зашифрувати акаунти'],
      // A smaller dictionary without the text shows the English one.
      ['ja', "Couldn't encrypt the accounts"]
    ];
    for (const [lang, text] of cases) {
      setLanguageChoice(lang);
      expect(friendlyError('Не получилось зашифровать аккаунты'), lang).toBe(text);
    }
    setLanguageChoice('orv');
    expect(friendlyError('Не получилось зашифровать аккаунты')).toBe(translate('err.encrypt'));
    expect(translate('err.encrypt')).not.toMatch(/Windows/);
  });

  it('words a cause carried inside a text too, and keeps the back end\'s text as the detail', () => {
    const raw = 'mods/sodium.jar: Сервер ответил 404';
    expect(friendlyError(raw)).toBe(translate('err.packFile', { path: 'mods/sodium.jar', error: translate('err.downloadFailed') }));
    expect(describeError(raw)).toEqual({ text: friendlyError(raw), detail: raw });
    expect(describeError('Сборка «x» не найдена где-то').detail).toBe(null);
    setLanguageChoice('ru');
    expect(describeError(raw)).toEqual({ text: raw, detail: null });
  });

  it('leaves every text unchanged in Russian, and translates in orv', () => {
    setLanguageChoice('ru');
    expect(friendlyError('Modrinth ответил 503')).toBe('Modrinth ответил 503');
    setLanguageChoice('orv');
    expect(friendlyError('Modrinth ответил 503')).toBe(translate('err.modrinthCode', { code: '503' }));
  });

  it('tells a cancellation and a command that is not built yet', () => {
    expect(isCancelled('Установка прервана: Отменено')).toBe(true);
    expect(isCancelled('Отмена')).toBe(false);
    expect(isNotBuilt('Command transfer_prefs not found')).toBe(true);
    expect(isNotBuilt('Сборка не найдена')).toBe(false);
  });
});
