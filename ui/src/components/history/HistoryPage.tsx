import { Clock3, Link2, Trash2 } from "../../icons";
import { useState } from "react";
import { pageLimits } from "../../desktop/constants";
import { desktopApi } from "../../desktop/desktopApi";
import type { HistoryItem } from "../../desktop/models";
import { useI18n } from "../../i18n/useI18n";
import { appStore, reportError } from "../../store/appStore";
import { Button } from "../Button";
import { ModalDialog } from "../ModalDialog";
import { PageHeader } from "../PageHeader";
import { SearchField } from "../SearchField";
import { visibleHistory } from "./historyLabels";
import { HistoryTable } from "./HistoryTable";
import { RecentSends } from "./RecentSends";

/** A new link from the history always lives 24 hours; the page offers no other lifetime. */
const REGENERATED_LINK_TTL_SECONDS = pageLimits.defaultPresignedTtlSeconds;

async function reloadHistory(): Promise<void> {
  appStore.getState().setHistory(await desktopApi.listHistory());
}

/** Marks one row deleted in the page's list, as the core has already marked it. */
function markDeleted(historyId: string): void {
  const deletedAt = new Date().toISOString();
  const { history, setHistory } = appStore.getState();
  setHistory(
    history.map((item) =>
      item.id === historyId ? { ...item, status: "deleted", deletedAt } : item,
    ),
  );
}

/** Renews (GoFile: repeats) an item's link, copies it and reloads the list. */
async function regenerate(item: HistoryItem, copiedText: string): Promise<void> {
  try {
    const result = await desktopApi.regenerateLink(item.id, REGENERATED_LINK_TTL_SECONDS);
    await desktopApi.writeClipboardText(result.shareUrl);
    appStore.getState().addToast(copiedText, "success");
    await reloadHistory();
  } catch (error) {
    reportError("LINK_FAILED", error);
  }
}

/** Past uploads and recent Discord sends: search, renew a link, delete a remote copy. */
export function HistoryPage() {
  const { t } = useI18n();
  const history = appStore((state) => state.history);
  const sends = appStore((state) => state.discordSends);
  const [search, setSearch] = useState("");
  const [pending, setPending] = useState<HistoryItem | null>(null);
  const [deleting, setDeleting] = useState(false);
  const visible = visibleHistory(history, search);

  async function confirmDeletion(item: HistoryItem): Promise<void> {
    setDeleting(true);
    try {
      await desktopApi.deleteRemote(item.id);
    } catch (error) {
      // The dialog stays open on the same item, so the danger button retries it.
      reportError("DELETE_FAILED", error);
      setDeleting(false);
      return;
    }
    // The remote copy is gone: whatever happens next, never offer to delete it again.
    setPending(null);
    appStore.getState().addToast(t("deleted"), "success");
    try {
      await reloadHistory();
    } catch (error) {
      markDeleted(item.id);
      reportError("HISTORY_RELOAD_FAILED", error);
    } finally {
      setDeleting(false);
    }
  }

  return (
    <section className="page history-page">
      <PageHeader eyebrow="Parvela" title={t("history")} help={t("noHistoryHelp")}>
        <SearchField
          className="search-field"
          iconSize={16}
          label={t("searchDrops")}
          value={search}
          onChange={setSearch}
        />
      </PageHeader>
      {sends.length > 0 && <RecentSends sends={sends} />}
      {visible.length === 0 ? (
        <div className="empty-panel">
          <Clock3 size={24} />
          <h2>{t("noHistory")}</h2>
          <p>{t("noHistoryHelp")}</p>
        </div>
      ) : (
        <HistoryTable
          items={visible}
          onRegenerate={(item) => void regenerate(item, t("copied"))}
          onDelete={setPending}
        />
      )}
      <p className="history-note">
        <Link2 size={15} />
        {t("bearerWarning")}
      </p>
      <ModalDialog
        open={pending !== null}
        title={t("deleteRemote")}
        description={pending?.title}
        onClose={() => setPending(null)}
        footer={
          <>
            <Button type="button" onClick={() => setPending(null)}>
              {t("cancel")}
            </Button>
            <Button
              type="button"
              variant="danger"
              icon={<Trash2 size={16} />}
              disabled={deleting}
              onClick={() => pending !== null && void confirmDeletion(pending)}
            >
              {t("deleteRemote")}
            </Button>
          </>
        }
      >
        <p className="dialog-copy">{t("deleteRemoteConfirm")}</p>
      </ModalDialog>
    </section>
  );
}
