// The screens and views the main window does not show first, each loaded
// when it is first shown. The page's scripts run in JavaScriptCore's
// interpreter, where every kilobyte the first paint waits for is parsed
// before anything runs: the first screen (the loading tile, then the Record
// view in the frame) carries only its own code.

import { lazy } from "react";

export const AccountLinkScreen = lazy(() =>
  import("./account/AccountLinkScreen").then((m) => ({ default: m.AccountLinkScreen })),
);
export const Onboarding = lazy(() => import("./onboarding/Onboarding").then((m) => ({ default: m.Onboarding })));
export const DictionaryView = lazy(() => import("./views/DictionaryView").then((m) => ({ default: m.DictionaryView })));
export const FeedbackView = lazy(() => import("./views/FeedbackView").then((m) => ({ default: m.FeedbackView })));
export const HistoryView = lazy(() => import("./views/HistoryView").then((m) => ({ default: m.HistoryView })));
export const ModesView = lazy(() => import("./views/ModesView").then((m) => ({ default: m.ModesView })));
export const SettingsView = lazy(() => import("./views/SettingsView").then((m) => ({ default: m.SettingsView })));
export const StatisticsView = lazy(() => import("./views/StatisticsView").then((m) => ({ default: m.StatisticsView })));
export const WhatsNewView = lazy(() => import("./views/WhatsNewView").then((m) => ({ default: m.WhatsNewView })));
