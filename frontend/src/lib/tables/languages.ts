// The speech languages offered for dictation (the engine's codes), sorted by
// English label, and the special entry for automatic detection, which is not
// one of the 100.

export interface Language {
  /** the engine's language code, sent as the `language` setting */
  code: string;
  /** English name */
  label: string;
  /** the language's own name in its own script */
  nativeLabel: string;
}

export const AUTO_LANGUAGE: Language = { code: "auto", label: "Auto-detect", nativeLabel: "Auto-detect" };

export const LANGUAGES: readonly Language[] = [
  { code: "af", label: "Afrikaans", nativeLabel: "Afrikaans" },
  { code: "sq", label: "Albanian", nativeLabel: "Shqip" },
  { code: "am", label: "Amharic", nativeLabel: "አማርኛ" },
  { code: "ar", label: "Arabic", nativeLabel: "العربية" },
  { code: "hy", label: "Armenian", nativeLabel: "Հայերեն" },
  { code: "as", label: "Assamese", nativeLabel: "অসমীয়া" },
  { code: "az", label: "Azerbaijani", nativeLabel: "Azərbaycanca" },
  { code: "ba", label: "Bashkir", nativeLabel: "Башҡортса" },
  { code: "eu", label: "Basque", nativeLabel: "Euskara" },
  { code: "be", label: "Belarusian", nativeLabel: "Беларуская" },
  { code: "bn", label: "Bengali", nativeLabel: "বাংলা" },
  { code: "bs", label: "Bosnian", nativeLabel: "Bosanski" },
  { code: "br", label: "Breton", nativeLabel: "Brezhoneg" },
  { code: "bg", label: "Bulgarian", nativeLabel: "Български" },
  { code: "my", label: "Burmese", nativeLabel: "မြန်မာ" },
  { code: "yue", label: "Cantonese", nativeLabel: "粵語" },
  { code: "ca", label: "Catalan", nativeLabel: "Català" },
  { code: "zh", label: "Chinese", nativeLabel: "中文" },
  { code: "hr", label: "Croatian", nativeLabel: "Hrvatski" },
  { code: "cs", label: "Czech", nativeLabel: "Čeština" },
  { code: "da", label: "Danish", nativeLabel: "Dansk" },
  { code: "nl", label: "Dutch", nativeLabel: "Nederlands" },
  { code: "en", label: "English", nativeLabel: "English" },
  { code: "et", label: "Estonian", nativeLabel: "Eesti" },
  { code: "fo", label: "Faroese", nativeLabel: "Føroyskt" },
  { code: "fi", label: "Finnish", nativeLabel: "Suomi" },
  { code: "fr", label: "French", nativeLabel: "Français" },
  { code: "gl", label: "Galician", nativeLabel: "Galego" },
  { code: "ka", label: "Georgian", nativeLabel: "ქართული" },
  { code: "de", label: "German", nativeLabel: "Deutsch" },
  { code: "el", label: "Greek", nativeLabel: "Ελληνικά" },
  { code: "gu", label: "Gujarati", nativeLabel: "ગુજરાતી" },
  { code: "ht", label: "Haitian Creole", nativeLabel: "Kreyòl Ayisyen" },
  { code: "ha", label: "Hausa", nativeLabel: "Hausa" },
  { code: "haw", label: "Hawaiian", nativeLabel: "ʻŌlelo Hawaiʻi" },
  { code: "he", label: "Hebrew", nativeLabel: "עברית" },
  { code: "hi", label: "Hindi", nativeLabel: "हिन्दी" },
  { code: "hu", label: "Hungarian", nativeLabel: "Magyar" },
  { code: "is", label: "Icelandic", nativeLabel: "Íslenska" },
  { code: "id", label: "Indonesian", nativeLabel: "Bahasa Indonesia" },
  { code: "it", label: "Italian", nativeLabel: "Italiano" },
  { code: "ja", label: "Japanese", nativeLabel: "日本語" },
  { code: "jw", label: "Javanese", nativeLabel: "Basa Jawa" },
  { code: "kn", label: "Kannada", nativeLabel: "ಕನ್ನಡ" },
  { code: "kk", label: "Kazakh", nativeLabel: "Қазақша" },
  { code: "km", label: "Khmer", nativeLabel: "ភាសាខ្មែរ" },
  { code: "ko", label: "Korean", nativeLabel: "한국어" },
  { code: "lo", label: "Lao", nativeLabel: "ລາວ" },
  { code: "la", label: "Latin", nativeLabel: "Latina" },
  { code: "lv", label: "Latvian", nativeLabel: "Latviešu" },
  { code: "ln", label: "Lingala", nativeLabel: "Lingála" },
  { code: "lt", label: "Lithuanian", nativeLabel: "Lietuvių" },
  { code: "lb", label: "Luxembourgish", nativeLabel: "Lëtzebuergesch" },
  { code: "mk", label: "Macedonian", nativeLabel: "Македонски" },
  { code: "mg", label: "Malagasy", nativeLabel: "Malagasy" },
  { code: "ms", label: "Malay", nativeLabel: "Bahasa Melayu" },
  { code: "ml", label: "Malayalam", nativeLabel: "മലയാളം" },
  { code: "mt", label: "Maltese", nativeLabel: "Malti" },
  { code: "mi", label: "Maori", nativeLabel: "Māori" },
  { code: "mr", label: "Marathi", nativeLabel: "मराठी" },
  { code: "mn", label: "Mongolian", nativeLabel: "Монгол" },
  { code: "ne", label: "Nepali", nativeLabel: "नेपाली" },
  { code: "no", label: "Norwegian", nativeLabel: "Norsk" },
  { code: "nn", label: "Norwegian Nynorsk", nativeLabel: "Nynorsk" },
  { code: "oc", label: "Occitan", nativeLabel: "Occitan" },
  { code: "ps", label: "Pashto", nativeLabel: "پښتو" },
  { code: "fa", label: "Persian", nativeLabel: "فارسی" },
  { code: "pl", label: "Polish", nativeLabel: "Polski" },
  { code: "pt", label: "Portuguese", nativeLabel: "Português" },
  { code: "pa", label: "Punjabi", nativeLabel: "ਪੰਜਾਬੀ" },
  { code: "ro", label: "Romanian", nativeLabel: "Română" },
  { code: "ru", label: "Russian", nativeLabel: "Русский" },
  { code: "sa", label: "Sanskrit", nativeLabel: "संस्कृतम्" },
  { code: "sr", label: "Serbian", nativeLabel: "Српски" },
  { code: "sn", label: "Shona", nativeLabel: "ChiShona" },
  { code: "sd", label: "Sindhi", nativeLabel: "سنڌي" },
  { code: "si", label: "Sinhala", nativeLabel: "සිංහල" },
  { code: "sk", label: "Slovak", nativeLabel: "Slovenčina" },
  { code: "sl", label: "Slovenian", nativeLabel: "Slovenščina" },
  { code: "so", label: "Somali", nativeLabel: "Soomaali" },
  { code: "es", label: "Spanish", nativeLabel: "Español" },
  { code: "su", label: "Sundanese", nativeLabel: "Basa Sunda" },
  { code: "sw", label: "Swahili", nativeLabel: "Kiswahili" },
  { code: "sv", label: "Swedish", nativeLabel: "Svenska" },
  { code: "tl", label: "Tagalog", nativeLabel: "Tagalog" },
  { code: "tg", label: "Tajik", nativeLabel: "Тоҷикӣ" },
  { code: "ta", label: "Tamil", nativeLabel: "தமிழ்" },
  { code: "tt", label: "Tatar", nativeLabel: "Татарча" },
  { code: "te", label: "Telugu", nativeLabel: "తెలుగు" },
  { code: "th", label: "Thai", nativeLabel: "ไทย" },
  { code: "bo", label: "Tibetan", nativeLabel: "བོད་སྐད་" },
  { code: "tr", label: "Turkish", nativeLabel: "Türkçe" },
  { code: "tk", label: "Turkmen", nativeLabel: "Türkmençe" },
  { code: "uk", label: "Ukrainian", nativeLabel: "Українська" },
  { code: "ur", label: "Urdu", nativeLabel: "اردو" },
  { code: "uz", label: "Uzbek", nativeLabel: "Oʻzbek" },
  { code: "vi", label: "Vietnamese", nativeLabel: "Tiếng Việt" },
  { code: "cy", label: "Welsh", nativeLabel: "Cymraeg" },
  { code: "yi", label: "Yiddish", nativeLabel: "ייִדיש" },
  { code: "yo", label: "Yoruba", nativeLabel: "Yorùbá" },
];

export function isAutoLanguage(code: string): boolean {
  return code === AUTO_LANGUAGE.code;
}

/** `AUTO_LANGUAGE` for "auto", the entry of a known code, else undefined. */
export function findLanguage(code: string | null | undefined): Language | undefined {
  if (!code) return undefined;
  if (isAutoLanguage(code)) return AUTO_LANGUAGE;
  return LANGUAGES.find((l) => l.code === code);
}
