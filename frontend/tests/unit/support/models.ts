// The Whisper catalogue as the native side reports it (its display order), for
// the model screens' tests.

import type { ModelInfo, WhisperModelType } from "../../../src/lib/types";

const ROWS: Array<[WhisperModelType, string, string, string, number, number, boolean]> = [
  ["TinyEn", "Tiny English", "ggml-tiny.en.bin", "75 MB", 5, 2, true],
  ["Tiny", "Tiny Multilingual", "ggml-tiny.bin", "75 MB", 5, 2, false],
  ["BaseEn", "Base English", "ggml-base.en.bin", "142 MB", 4, 3, true],
  ["Base", "Base Multilingual", "ggml-base.bin", "142 MB", 4, 3, false],
  ["SmallEn", "Small English", "ggml-small.en.bin", "466 MB", 3, 4, true],
  ["Small", "Small Multilingual", "ggml-small.bin", "466 MB", 3, 4, false],
  ["MediumEn", "Medium English", "ggml-medium.en.bin", "1.5 GB", 2, 5, true],
  ["Medium", "Medium Multilingual", "ggml-medium.bin", "1.5 GB", 2, 5, false],
  ["LargeV2", "Large v2", "ggml-large-v2.bin", "3.1 GB", 1, 5, false],
  ["LargeV3", "Large v3", "ggml-large-v3.bin", "3.1 GB", 1, 5, false],
  ["LargeV3Turbo", "Large v3 Turbo", "ggml-large-v3-turbo.bin", "1.6 GB", 2, 5, false],
];

export interface CatalogueOptions {
  /** the active model (downloaded too) */
  active?: WhisperModelType;
  downloaded?: WhisperModelType[];
}

export function catalogue(options: CatalogueOptions = {}): ModelInfo[] {
  const downloaded = new Set(options.downloaded ?? []);
  if (options.active) downloaded.add(options.active);
  return ROWS.map(([model_type, display_name, file_name, size_label, speed_rating, accuracy_rating, english_only]) => ({
    model_type,
    display_name,
    file_name,
    size_label,
    speed_rating,
    accuracy_rating,
    english_only,
    downloaded: downloaded.has(model_type),
    active: model_type === options.active,
    file_size: null,
  }));
}
