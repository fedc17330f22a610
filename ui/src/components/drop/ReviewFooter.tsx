import { CloudUpload, LoaderCircle, ShieldCheck, X } from "../../icons";
import type { DiscordFriend, UploadProgress } from "../../desktop/models";
import { fillPlaceholder, useI18n } from "../../i18n/useI18n";
import { appStore } from "../../store/appStore";
import { BrandMark } from "../BrandMark";
import { Button } from "../Button";

interface ReviewFooterProps {
  busy: boolean;
  /** The running upload, when one shows; the footer then only offers to cancel it. */
  uploading: UploadProgress | null;
  /** Nothing may be shared until the user has acknowledged the findings. */
  blocked: boolean;
  friend: DiscordFriend | null;
  onCreateLink: () => void;
  onSend: () => void;
  onCancel: (jobId: string) => void;
}

/** The review's last row: the scanner note, then the two ways of sharing, or Cancel. */
export function ReviewFooter(props: ReviewFooterProps) {
  const { busy, uploading, blocked, friend } = props;
  const { t } = useI18n();
  const scannerEnabled = appStore((state) => state.settings.scannerEnabled);
  let sendLabel = t("chooseDiscordFriend");
  if (busy) sendLabel = t("sending");
  else if (friend !== null)
    sendLabel = fillPlaceholder(t("sendToName"), "name", friend.user.displayName);

  return (
    <div className="drop-footer">
      <p>
        <ShieldCheck size={15} />
        {t(scannerEnabled ? "scanLimit" : "scannerDisabled")}
      </p>
      {uploading !== null ? (
        <Button
          type="button"
          variant="danger"
          icon={<X size={16} />}
          onClick={() => props.onCancel(uploading.jobId)}
        >
          {t("cancel")}
        </Button>
      ) : (
        <div className="drop-footer-actions">
          <Button
            type="button"
            size="sm"
            icon={<CloudUpload size={15} />}
            disabled={busy || blocked}
            onClick={props.onCreateLink}
          >
            {t("createLinkOnly")}
          </Button>
          <Button
            type="button"
            variant="accent"
            icon={
              busy ? (
                <LoaderCircle size={16} className="spin" />
              ) : (
                <BrandMark width={16} height={16} />
              )
            }
            disabled={busy || friend === null || blocked}
            onClick={props.onSend}
          >
            <span className="button__label" title={sendLabel}>
              {sendLabel}
            </span>
          </Button>
        </div>
      )}
    </div>
  );
}
