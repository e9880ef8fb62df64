// The main window's root. It decides which screen the window shows (the
// gate), has the stores load what several views share, routes every native event
// the main window hears into the stores, and draws the frame around the
// active view: sidebar, banners, status strip, status bar, error toast and
// the hotkey dialog. Each view renders inside an error boundary of its own,
// so a view that fails leaves the frame and the other views working. The
// window manager draws the title bar.

import { Loader2 } from "lucide-react";
import { AnimatePresence, motion } from "motion/react";
import { Suspense, useCallback, useEffect, useState } from "react";
import * as api from "../lib/api";
import { readBetaUpdates, sendBetaUpdates } from "../lib/betaUpdates";
import { errorText } from "../lib/errors";
import { useAccountStore } from "../lib/stores/accountStore";
import { useDictationStore } from "../lib/stores/dictationStore";
import { useDictionaryStore } from "../lib/stores/dictionaryStore";
import { useModelsStore } from "../lib/stores/modelsStore";
import { useNoticeStore } from "../lib/stores/noticeStore";
import { useProviderStore } from "../lib/stores/providerStore";
import { useSettingsStore } from "../lib/stores/settingsStore";
import { useStreamerMode } from "../lib/streamerMode";
import { listen } from "../shared/bridge";
import { takePostUpdateNotice } from "../shared/updates";
import { STORAGE_KEYS, writeStorage } from "../shared/webStorage";
import { DiagnosticBanner } from "./diagnostics/DiagnosticBanner";
import { ErrorToast } from "./frame/ErrorToast";
import { runningStatusOf, subscribeEventRoutes } from "./frame/eventRouting";
import { GPU_CRASH_RECOVERY_TEXT } from "./frame/frameTexts";
import { LoadingScreen } from "./frame/LoadingScreen";
import { gateScreen, onboardingDoneInStorage } from "./frame/gate";
import { viewForNavigateEvent, viewForShortcut } from "./frame/navigation";
import { Sidebar } from "./frame/Sidebar";
import { StatusBar } from "./frame/StatusBar";
import { ViewBoundary } from "./frame/ViewBoundary";
import { enginePreloadFailure } from "./frame/statusBarModel";
import { applyTheme, storedTheme } from "./frame/theme";
import { FirstRunNudge } from "./hints/FirstRunNudge";
import { HotkeyConflictDialog } from "./hints/HotkeyConflictDialog";
import { NoShortcutBanner } from "./hints/NoShortcutBanner";
import { DownloadToast } from "./models/DownloadToast";
import {
  AccountLinkScreen,
  DictionaryView,
  FeedbackView,
  HistoryView,
  ModesView,
  Onboarding,
  SettingsView,
  StatisticsView,
  WhatsNewView,
} from "./lazyViews";
import { MiniStatusStrip } from "./strip/MiniStatusStrip";
import { UpdateBanner } from "./UpdateBanner";
import type { SettingsTabId, Theme, ViewId } from "./viewIds";
import { RecordView } from "./views/RecordView";

export function App() {
  const accountLoading = useAccountStore((s) => s.isLoading);
  const linked = useAccountStore((s) => s.linked);
  // Here, so that Ctrl+Shift+S works from every screen.
  const streamerMode = useStreamerMode(useAccountStore((s) => s.email)).enabled;

  const [view, setView] = useState<ViewId>("record");
  const [settingsTab, setSettingsTab] = useState<SettingsTabId | null>(null);
  const [unseenChangelog, setUnseenChangelog] = useState(false);
  const [sinceVersion, setSinceVersion] = useState<string | null>(null);
  const [engineLoading, setEngineLoading] = useState(false);
  const [onboardingComplete, setOnboardingComplete] = useState(() => onboardingDoneInStorage());
  const [theme, setTheme] = useState<Theme>(() => storedTheme());

  useEffect(() => applyTheme(theme), [theme]);

  const failedHotkey = useNoticeStore((s) => s.failedHotkey);
  const dialogOpen = useNoticeStore((s) => s.hotkeyDialogOpen);

  // Start-up, once.
  useEffect(() => {
    void useAccountStore.getState().restore();

    api.getHotkeyFailure().then(
      (combination) => combination && useNoticeStore.getState().hotkeyFailed(combination),
      () => {},
    );

    import("../shared/changelog")
      .then((changelog) =>
        changelog
          .fetchChangelog({ type: "desktop" })
          .then((doc) => setUnseenChangelog(changelog.hasUnseenUpdates(doc.latest_date))),
      )
      .catch(() => {});

    void sendBetaUpdates(readBetaUpdates());

    void useModelsStore.getState().reload();
    useSettingsStore.getState().load();
    const providers = useProviderStore.getState();
    void providers.restore();
    void providers.refreshKeyStatus();
    void useDictionaryStore.getState().restore();
    api.getGpuCrashRecovery().then(
      (recovered) => recovered && useDictationStore.getState().setError(GPU_CRASH_RECOVERY_TEXT),
      (e) => console.error("[App] Failed to check GPU crash recovery:", e),
    );

    // Events are not queued for a page that was not listening: a window that
    // loads mid-dictation asks where the dictation is.
    api.getDictationStatus().then(
      (answer) => {
        const running = runningStatusOf(answer);
        const store = useDictationStore.getState();
        if (running && store.status === "idle") store.setStatus(running);
      },
      () => {},
    );

    const onKeyDown = (event: KeyboardEvent) => {
      const target = viewForShortcut(event);
      if (!target) return;
      event.preventDefault();
      setView(target);
    };
    window.addEventListener("keydown", onKeyDown);
    let ended = false;
    let endNavigate: (() => void) | undefined;
    void listen<unknown>("navigate-view", (event) => {
      const target = viewForNavigateEvent(event.payload);
      if (target) setView(target);
    }).then((unlisten) => (ended ? unlisten() : (endNavigate = unlisten)));
    const endRoutes = subscribeEventRoutes({
      dictation: useDictationStore,
      onHotkeyFailed: (combination) => useNoticeStore.getState().hotkeyFailed(combination),
      onEngineWorked: () => useModelsStore.getState().engineWorked(),
    });

    return () => {
      ended = true;
      window.removeEventListener("keydown", onKeyDown);
      endNavigate?.();
      endRoutes();
    };
  }, []);

  // Once onboarding is complete: the post-update notice, the engine preload
  // and its outcome, and the models read again when the window is shown.
  useEffect(() => {
    if (!onboardingComplete) return;
    let gone = false;
    takePostUpdateNotice().then(
      (version) => {
        if (gone || !version) return;
        setSinceVersion(version);
        setUnseenChangelog(false);
        setView("whats-new");
      },
      () => {},
    );

    // The preload asked for below reports to a page loaded after an earlier
    // load failed, too: the Record view learns of the failure from its outcome.
    const subscriptions = [
      api.onEnginePreloadStarted(() => {
        setEngineLoading(true);
        useModelsStore.getState().enginePreloadStarted();
      }),
      api.onEnginePreloadComplete((payload) => {
        setEngineLoading(false);
        useModelsStore.getState().enginePreloadEnded(payload);
        const failure = enginePreloadFailure(payload);
        if (failure) useDictationStore.getState().setError(failure);
      }),
      api.onModelMigrationFailed((text) => useDictationStore.getState().setError(errorText(text))),
    ];
    // The window shown again (from the tray, a second launch): a model file
    // may have been put into the models folder while it was away.
    const onVisibility = () => {
      if (document.visibilityState === "visible") void useModelsStore.getState().refreshShown();
    };
    document.addEventListener("visibilitychange", onVisibility);
    void Promise.all(subscriptions)
      .then(() => api.getCurrentModel())
      .then((model) => !gone && model && setEngineLoading(false))
      .catch(() => {})
      .then(() => (gone ? undefined : api.triggerEnginePreload()))
      .catch(() => {});
    return () => {
      gone = true;
      document.removeEventListener("visibilitychange", onVisibility);
      for (const s of subscriptions) void s.then((unlisten) => unlisten());
    };
  }, [onboardingComplete]);

  const changeView = useCallback((target: ViewId) => {
    if (target === "whats-new") setUnseenChangelog(false);
    else setSinceVersion(null);
    setSettingsTab(null);
    setView(target);
  }, []);

  const openSettings = useCallback((tab: SettingsTabId) => {
    setSettingsTab(tab);
    setView("settings");
  }, []);

  const toggleTheme = useCallback(() => {
    setTheme((current) => {
      const next = current === "dark" ? "light" : "dark";
      writeStorage(STORAGE_KEYS.theme, next);
      return next;
    });
  }, []);

  const completeOnboarding = useCallback(() => {
    writeStorage(STORAGE_KEYS.onboardingComplete, "true");
    setOnboardingComplete(true);
    void useModelsStore.getState().reload();
  }, []);

  const status = useDictationStore((s) => s.status);
  const screen = gateScreen({ accountLoading, linked, onboardingComplete, engineLoading });
  const dialog = dialogOpen && failedHotkey !== null && (
    <HotkeyConflictDialog
      failedHotkey={failedHotkey}
      onSaved={useSettingsStore.getState().hotkeySaved}
      onSkip={useNoticeStore.getState().closeHotkeyDialog}
    />
  );

  if (screen !== "main") {
    return (
      <div className="flex h-screen flex-col bg-background text-foreground">
        <main className="min-h-0 flex-1">
          {screen === "loading" && <LoadingScreen />}
          <Suspense fallback={null}>
            {screen === "link" && <AccountLinkScreen />}
            {screen === "onboarding" && (
              <Onboarding onComplete={completeOnboarding} />
            )}
          </Suspense>
          {screen === "engine-loading" && (
            <div className="flex h-full flex-col items-center justify-center gap-3" aria-busy="true">
              <Loader2 size={24} className="animate-spin text-primary" aria-hidden="true" />
              <p className="text-sm text-foreground-secondary">Loading speech engine...</p>
            </div>
          )}
        </main>
        {screen === "onboarding" && dialog}
      </div>
    );
  }

  const activeView = (() => {
    switch (view) {
      case "record":
        return (
          <RecordView onOpenSettings={openSettings} />
        );
      case "history":
        return <HistoryView />;
      case "stats":
        return <StatisticsView />;
      case "dictionary":
        return <DictionaryView />;
      case "modes":
        return <ModesView onHotkeyChanged={useSettingsStore.getState().hotkeySaved} />;
      case "settings":
        return (
          <SettingsView
            theme={theme}
            onToggleTheme={toggleTheme}
            initialTab={settingsTab}
            onTabChange={setSettingsTab}
            onNavigateModes={() => changeView("modes")}
          />
        );
      case "feedback":
        return <FeedbackView />;
      case "whats-new":
        return <WhatsNewView sinceVersion={sinceVersion} onLatestDateResolved={() => setUnseenChangelog(false)} />;
    }
  })();

  return (
    <div className="flex h-screen flex-col bg-background text-foreground">
      <DownloadToast />
      {failedHotkey !== null && !dialogOpen && (
        <NoShortcutBanner failedHotkey={failedHotkey} onChoose={useNoticeStore.getState().openHotkeyDialog} />
      )}
      <FirstRunNudge onOpenFeedback={() => changeView("feedback")} />
      <div className="flex min-h-0 flex-1">
        <Sidebar view={view} onChangeView={changeView} unseenChangelog={unseenChangelog} streamerMode={streamerMode} />
        <main className="relative flex min-w-0 flex-1 flex-col">
          {/* Above the view, not over it: a notice must never hide the view's own
              controls (a hovered notice stays until the pointer leaves). */}
          <div className="relative z-20 flex shrink-0 flex-col">
            <AnimatePresence initial={false}>
              {view !== "record" && status !== "idle" && (
                <motion.div
                  key="status-strip"
                  className="pointer-events-auto overflow-hidden"
                  initial={{ height: 0 }}
                  animate={{ height: "auto" }}
                  exit={{ height: 0 }}
                  transition={{ type: "spring", damping: 30, stiffness: 400 }}
                >
                  <MiniStatusStrip />
                </motion.div>
              )}
            </AnimatePresence>
            <DiagnosticBanner onOpenView={changeView} onOpenSettings={openSettings} />
          </div>
          <motion.div
            key={view}
            className="min-h-0 flex-1 overflow-y-auto"
            initial={{ opacity: 0, y: 6 }}
            animate={{ opacity: 1, y: 0 }}
            transition={{ duration: 0.18 }}
          >
            <ViewBoundary view={view}>
              <Suspense fallback={null}>{activeView}</Suspense>
            </ViewBoundary>
          </motion.div>
          {/* In the view's corner: never over the update banner or the status bar. */}
          <ErrorToast />
        </main>
      </div>
      <UpdateBanner
        onShowWhatsNew={(version) => {
          setSinceVersion(version);
          setUnseenChangelog(false);
          setView("whats-new");
        }}
      />
      <StatusBar onOpenSettings={openSettings} />
      {dialog}
    </div>
  );
}
