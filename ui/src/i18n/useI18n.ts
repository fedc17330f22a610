import { useCallback } from "react";
import type { Locale } from "../desktop/models";
import { appStore } from "../store/appStore";
import { dictionary, type DictionaryKey } from "./dictionary";

/** The text of a key in a locale. */
export function translate(locale: Locale, key: DictionaryKey): string {
  return dictionary[locale][key];
}

/** The text of a key in the page's current locale, for code that runs outside a view. */
export function currentText(key: DictionaryKey): string {
  return translate(appStore.getState().settings.locale, key);
}

/**
 * Replaces the first "{placeholder}" of a text with a value, inserted literally: a display name
 * holding "$&" or braces comes out unchanged.
 */
export function fillPlaceholder(
  text: string,
  placeholder: "name" | "count",
  value: string,
): string {
  return text.replace(`{${placeholder}}`, () => value);
}

/** The current locale and its lookup; views using it render again when the language changes. */
export function useI18n(): { locale: Locale; t: (key: DictionaryKey) => string } {
  const locale = appStore((state) => state.settings.locale);
  const t = useCallback((key: DictionaryKey) => translate(locale, key), [locale]);
  return { locale, t };
}
