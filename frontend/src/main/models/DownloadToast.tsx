// The strip under the top of the main layout that follows any model
// download. A placeholder until the toast itself is built: it shows nothing.

export function DownloadToast() {
  return null;
}
