// Our animations run on motion's own frame loop, not on the engine's Web
// Animations. WebKitGTK keeps memory behind every Web Animation that motion
// starts (a few hundred kB per dictation in the pill, growing without
// levelling off over hundreds of dictations, measured), and motion uses them
// for opacity and transforms wherever `Element.prototype.animate` exists.
// Without it motion animates the same values itself, frame by frame.
//
// Called once by each page's entry, before anything animates.
export function animateWithoutWebAnimations(): void {
  delete (Element.prototype as { animate?: unknown }).animate;
}
