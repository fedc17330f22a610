import {
  Clock3,
  Keyboard,
  Languages,
  MonitorCog,
  ShieldCheck,
  type IconComponent,
} from "../../icons";
import { useEffect, useRef, useState, type ReactNode } from "react";
import type { AppSettings, Locale, ThemeSetting } from "../../desktop/models";
import type { DictionaryKey } from "../../i18n/dictionary";
import { useI18n } from "../../i18n/useI18n";
import { modifiedClass } from "../../lib/modifiedClass";
import { appStore } from "../../store/appStore";
import { DiscordSettingsGroup } from "./DiscordSettingsGroup";
import { createSettingsSaveQueue, type SaveDone } from "./settingsSaveQueue";
import { ShortcutRecorder } from "./ShortcutRecorder";
import { ToggleSwitch } from "./ToggleSwitch";

const THEMES: readonly ThemeSetting[] = ["system", "light", "dark"];
// The language names stay in their own language whatever the page's locale.
const LANGUAGES: readonly { locale: Locale; name: string }[] = [
  { locale: "fr", name: "Français" },
  { locale: "en", name: "English" },
];

type SwitchKey = "scannerEnabled" | "scanArchives" | "copyLinkAfterUpload";

function Group({
  icon: Icon,
  title,
  wide = false,
  children,
}: {
  icon: IconComponent;
  title: string;
  wide?: boolean;
  children: ReactNode;
}) {
  return (
    <section className={modifiedClass("settings-group", "wide", wide)}>
      <h2>
        <Icon size={17} />
        {title}
      </h2>
      {children}
    </section>
  );
}

function SettingRow({
  title,
  help,
  children,
}: {
  title: string;
  help: string;
  children: ReactNode;
}) {
  return (
    <div className="setting-row">
      <div>
        <strong>{title}</strong>
        <small>{help}</small>
      </div>
      {children}
    </div>
  );
}

/** The user's settings: every change shows at once and is saved in the background, in order. */
export function SettingsPage() {
  const { t } = useI18n();
  const stored = appStore((state) => state.settings);
  const [draft, setDraft] = useState(stored);
  const draftRef = useRef(stored);
  const applied = useRef(stored);
  const [retentionText, setRetentionText] = useState<string | null>(null);
  const [queue] = useState(() =>
    createSettingsSaveQueue(applied, (settings) => {
      draftRef.current = settings;
      setDraft(settings);
    }),
  );

  // Any change of the store's settings (a save, the start-up load, the preview's theme) resets
  // what the controls show and the base of the next change.
  useEffect(() => {
    applied.current = stored;
    draftRef.current = stored;
    setDraft(stored);
  }, [stored]);

  function change<K extends keyof AppSettings>(key: K, value: AppSettings[K], done?: SaveDone) {
    void queue.apply({ ...draftRef.current, [key]: value }, done);
  }

  function switchRow(key: SwitchKey, title: DictionaryKey, help: DictionaryKey) {
    return (
      <SettingRow title={t(title)} help={t(help)}>
        <ToggleSwitch
          checked={draft[key]}
          label={t(title)}
          onChange={(checked) => change(key, checked)}
        />
      </SettingRow>
    );
  }

  function editRetention(text: string) {
    setRetentionText(text);
    // A cleared field reads as 0, which the core refuses.
    const days = Number(text);
    draftRef.current = { ...draftRef.current, historyRetentionDays: days };
    setDraft(draftRef.current);
  }

  function commitRetention() {
    setRetentionText(null);
    const days = draftRef.current.historyRetentionDays;
    if (days !== applied.current.historyRetentionDays) change("historyRetentionDays", days);
  }

  return (
    <section className="page settings-page">
      <div className="settings-surface">
        <header className="settings-surface__header">
          <div>
            <h1>{t("settings")}</h1>
            <p>{t("settingsDescription")}</p>
          </div>
        </header>
        <fieldset className="settings-grid">
          <Group icon={MonitorCog} title={t("theme")}>
            <div className="segmented" role="group" aria-label={t("theme")}>
              {THEMES.map((theme) => (
                <button
                  key={theme}
                  type="button"
                  data-active={draft.theme === theme}
                  onClick={() => change("theme", theme)}
                >
                  {t(theme)}
                </button>
              ))}
            </div>
          </Group>
          <Group icon={Languages} title={t("language")}>
            <div className="segmented" role="group" aria-label={t("language")}>
              {LANGUAGES.map(({ locale, name }) => (
                <button
                  key={locale}
                  type="button"
                  data-active={draft.locale === locale}
                  onClick={() => change("locale", locale)}
                >
                  {name}
                </button>
              ))}
            </div>
          </Group>
          <Group icon={ShieldCheck} title={t("security")}>
            <div className="settings-divided">
              {switchRow("scannerEnabled", "scanner", "scanLimit")}
              {switchRow("scanArchives", "scanArchives", "scanArchivesHelp")}
            </div>
            {!draft.scannerEnabled && (
              <div className="warning-banner">
                <ShieldCheck size={16} />
                <span>{t("scannerDisabled")}</span>
              </div>
            )}
          </Group>
          <Group icon={Keyboard} title={t("shortcut")}>
            <p>{t("shortcutHelp")}</p>
            <ShortcutRecorder
              shortcut={draft.shortcut}
              onRecord={(accelerator, done) => change("shortcut", accelerator, done)}
            />
          </Group>
          <Group icon={Clock3} title={t("privacy")} wide>
            <div className="settings-behavior-grid">
              {switchRow("copyLinkAfterUpload", "copyAfter", "clipboardHelp")}
              <SettingRow title={t("retention")} help={t("privacyHelp")}>
                <label className="inline-input">
                  <input
                    type="number"
                    min={1}
                    max={3650}
                    aria-label={t("retention")}
                    value={retentionText ?? String(draft.historyRetentionDays)}
                    onChange={(event) => editRetention(event.target.value)}
                    onBlur={commitRetention}
                    onKeyDown={(event) => {
                      if (event.key === "Enter") event.currentTarget.blur();
                    }}
                  />
                  {t("days")}
                </label>
              </SettingRow>
            </div>
          </Group>
          <DiscordSettingsGroup />
        </fieldset>
      </div>
    </section>
  );
}
