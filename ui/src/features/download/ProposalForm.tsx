import clsx from "clsx";
import { Loader2, Send, X } from "lucide-react";
import { useEffect, useState } from "react";
import { pageDownloadDeps, type DownloadDeps } from "./deps.ts";
import {
  WORKFLOW_TYPES,
  canSend,
  initialVersionId,
  proposalBody,
  proposalName,
  type ProposalFields,
} from "./panel.ts";
import { type ContentDetail, listOf } from "../../api/contents.ts";

export interface UserTeam {
  id: number;
  name: string;
}

export interface ProposalFormProps {
  content: ContentDetail;
  userTeams: UserTeam[];
  onCancel: () => void;
  onSuccess: () => void;
  // The user's teams are still being asked for.
  isLoading?: boolean;
  deps?: Pick<DownloadDeps, "post">;
}

export const PROPOSAL_FAILED = "Teklif gönderilemedi.";

export function ProposalForm({
  content,
  userTeams,
  onCancel,
  onSuccess,
  isLoading = false,
  deps = pageDownloadDeps,
}: ProposalFormProps) {
  const [fields, setFields] = useState<ProposalFields>(() => ({
    teamId: userTeams.length === 1 ? String(userTeams[0].id) : "",
    versionId: initialVersionId(content),
    name: userTeams.length === 1 ? proposalName(userTeams[0].name, content) : "",
    workflowType: "FULL_PRODUCTION",
    message: "",
  }));
  const [sending, setSending] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);

  // The teams may arrive after the form is shown: the single team is preset then as well.
  useEffect(() => {
    if (userTeams.length !== 1) return;
    const only = userTeams[0];
    setFields((f) =>
      f.teamId === ""
        ? { ...f, teamId: String(only.id), name: proposalName(only.name, content) }
        : f,
    );
  }, [userTeams, content]);

  const chooseTeam = (id: string) => {
    const team = userTeams.find((t) => String(t.id) === id);
    setFields((f) => ({
      ...f,
      teamId: id,
      name: team ? proposalName(team.name, content) : f.name,
    }));
  };

  async function send() {
    if (!canSend(fields, sending)) return;
    setSending(true);
    setFailure(null);
    try {
      await deps.post("/proposals", proposalBody(fields));
      onSuccess();
    } catch (e) {
      console.error("Proposal error:", e);
      const reason = e instanceof Error && e.message ? ` ${e.message}` : "";
      setFailure(`${PROPOSAL_FAILED}${reason}`);
    } finally {
      setSending(false);
    }
  }

  const field = "w-full rounded-lg bg-black/40 px-3 py-2 text-sm text-white";
  return (
    <form
      className="space-y-5 p-6"
      onSubmit={(e) => {
        e.preventDefault();
        void send();
      }}
    >
      <div className="flex items-start justify-between">
        <div>
          <h3 className="text-xl font-bold text-white">Yeni Proje Başlat</h3>
          <p className="text-sm text-zinc-400">
            Ekibinizle bu içerik üzerinde bir çalışma başlatın
          </p>
        </div>
        <button type="button" aria-label="Kapat" onClick={onCancel} className="p-2 text-zinc-400">
          <X size={18} />
        </button>
      </div>
      <label className="block space-y-1 text-xs text-zinc-400">
        <span> Ekip Seçimi</span>
        {userTeams.length === 0 && isLoading ? (
          <p className="flex items-center gap-2 text-sm text-zinc-300">
            <Loader2 size={14} className="animate-spin" /> Ekipleriniz yükleniyor...
          </p>
        ) : userTeams.length === 0 ? (
          <p className="text-sm text-amber-300">Bir ekibe üye değilsiniz.</p>
        ) : (
          <select
            aria-label="Ekip"
            className={field}
            value={fields.teamId}
            onChange={(e) => chooseTeam(e.target.value)}
          >
            <option value="" disabled>
              Ekip seçiniz...
            </option>
            {userTeams.map((t) => (
              <option key={t.id} value={String(t.id)}>
                {t.name}
              </option>
            ))}
          </select>
        )}
      </label>
      <label className="block space-y-1 text-xs text-zinc-400">
        <span> İçerik Versiyonu</span>
        <select
          aria-label="İçerik Versiyonu"
          className={field}
          value={fields.versionId}
          onChange={(e) => setFields((f) => ({ ...f, versionId: e.target.value }))}
        >
          {listOf(content.versions).map((v) => (
            <option key={v.id} value={String(v.id)}>
              {v.name}
            </option>
          ))}
        </select>
      </label>
      <label className="block space-y-1 text-xs text-zinc-400">
        <span> Proje Adı</span>
        <input
          aria-label="Proje Adı"
          className={field}
          placeholder="Örn: Ekip Adı - Oyun Adı"
          value={fields.name}
          onChange={(e) => setFields((f) => ({ ...f, name: e.target.value }))}
        />
      </label>
      <div className="space-y-1 text-xs text-zinc-400">
        <span> Çalışma Türü</span>
        <div className="flex gap-2">
          {WORKFLOW_TYPES.map((w) => (
            <button
              key={w}
              type="button"
              aria-pressed={fields.workflowType === w}
              onClick={() => setFields((f) => ({ ...f, workflowType: w }))}
              className={clsx(
                "flex-1 rounded-lg px-3 py-2 text-xs font-bold",
                fields.workflowType === w
                  ? "bg-kavrin-purple-bright text-white"
                  : "bg-white/5 text-zinc-400",
              )}
            >
              {w.replace("_", " ")}
            </button>
          ))}
        </div>
      </div>
      <label className="block space-y-1 text-xs text-zinc-400">
        <span>Mesaj (Opsiyonel)</span>
        <textarea
          aria-label="Mesaj"
          className={field}
          placeholder="Teklifiniz hakkında ekstra bilgi ekleyin..."
          value={fields.message}
          onChange={(e) => setFields((f) => ({ ...f, message: e.target.value }))}
        />
      </label>
      {failure && (
        <p
          role="alert"
          data-testid="proposal-error"
          className="rounded-lg border border-red-500/40 bg-red-950/30 px-3 py-2 text-sm text-red-200"
        >
          {failure} Bilgileri kontrol edip tekrar gönderebilir ya da vazgeçebilirsiniz.
        </p>
      )}
      <div className="flex justify-end gap-3">
        <button
          type="button"
          onClick={onCancel}
          className="rounded-lg px-4 py-2 text-sm text-zinc-300"
        >
          İptal
        </button>
        <button
          type="submit"
          disabled={!canSend(fields, sending)}
          className="flex items-center gap-2 rounded-lg bg-kavrin-purple-bright px-4 py-2 text-sm font-bold text-white disabled:opacity-40"
        >
          <Send size={14} />
          {sending ? "Gönderiliyor..." : " Teklifi Gönder"}
        </button>
      </div>
    </form>
  );
}
