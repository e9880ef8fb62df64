// What the model screens say about a failed download, and how they start it
// again. The native error reads "Model download failed: <reason>"; a line that
// already says the download failed shows only the reason.

import * as api from "../../lib/api";
import { errorText } from "../../lib/errors";
import type { DownloadFailure, ParakeetModelKind, WhisperModelType } from "../../lib/types";

const NATIVE_PREFIX = "Model download failed: ";

/** The reason of a failed download, without the native text's own "Model download failed: ". */
export function downloadFailureReason(error: unknown): string {
  const text = errorText(error);
  return text.startsWith(NATIVE_PREFIX) ? text.slice(NATIVE_PREFIX.length) : text;
}

/** "Couldn't download <model>: <reason>" */
export function downloadFailureText(failure: DownloadFailure): string {
  return `Couldn't download ${failure.model}: ${downloadFailureReason(failure.error)}`;
}

/** Starts the failed download again with its engine kind's command. */
export function restartDownload(failure: DownloadFailure): Promise<unknown> {
  return failure.engine === "Parakeet"
    ? api.downloadParakeetModel(failure.model_type as ParakeetModelKind)
    : api.downloadModel(failure.model_type as WhisperModelType);
}
