// The strip at the bottom of the main layout that offers a downloaded
// update. A placeholder until the banner itself is built: it shows nothing.

export interface UpdateBannerProps {
  /** called with the running version: the frame opens What's New since it */
  onShowWhatsNew: (version: string) => void;
}

export function UpdateBanner(_props: UpdateBannerProps) {
  return null;
}
