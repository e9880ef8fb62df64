// The main window's root: shows the active view by its id. The frame around
// the views (gate, sidebar, status bar, toasts) grows around this.

import { useCallback, useState } from "react";
import type { AsrEngineKind, ModelInfo } from "../lib/types";
import type { SettingsTabId, Theme, ViewId } from "./viewIds";
import { DictionaryView } from "./views/DictionaryView";
import { FeedbackView } from "./views/FeedbackView";
import { HistoryView } from "./views/HistoryView";
import { ModesView } from "./views/ModesView";
import { RecordView } from "./views/RecordView";
import { SettingsView } from "./views/SettingsView";
import { StatisticsView } from "./views/StatisticsView";
import { WhatsNewView } from "./views/WhatsNewView";

export function App() {
  const [view, setView] = useState<ViewId>("record");
  const [models] = useState<ModelInfo[]>([]);
  const [currentModel] = useState<string | null>(null);
  const [engine, setEngine] = useState<AsrEngineKind>("Whisper");
  const [hotkey, setHotkey] = useState("Ctrl+Shift+Space");
  const [settingsTab, setSettingsTab] = useState<SettingsTabId | null>(null);
  const [theme, setTheme] = useState<Theme>("dark");
  const [autoPaste, setAutoPaste] = useState(true);
  const [language, setLanguage] = useState("en");
  const [sinceVersion] = useState<string | null>(null);

  const openSettings = useCallback((tab: SettingsTabId) => {
    setSettingsTab(tab);
    setView("settings");
  }, []);

  switch (view) {
    case "record":
      return (
        <RecordView
          currentModel={currentModel}
          hasModel={models.some((m) => m.downloaded)}
          hotkey={hotkey}
          onOpenSettings={() => openSettings("speech")}
        />
      );
    case "history":
      return <HistoryView />;
    case "stats":
      return <StatisticsView />;
    case "dictionary":
      return <DictionaryView />;
    case "modes":
      return <ModesView onHotkeyChanged={setHotkey} />;
    case "settings":
      return (
        <SettingsView
          models={models}
          onModelsChanged={async () => {}}
          theme={theme}
          onToggleTheme={() => setTheme((t) => (t === "dark" ? "light" : "dark"))}
          autoPaste={autoPaste}
          onToggleAutoPaste={() => setAutoPaste((v) => !v)}
          hotkey={hotkey}
          onHotkeyChanged={setHotkey}
          initialTab={settingsTab}
          asrEngine={engine}
          onAsrEngineChange={setEngine}
          language={language}
          onLanguageChange={async (code) => setLanguage(code)}
          onNavigateModes={() => setView("modes")}
        />
      );
    case "feedback":
      return <FeedbackView />;
    case "whats-new":
      return <WhatsNewView sinceVersion={sinceVersion} />;
  }
}
