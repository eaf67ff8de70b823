import { memo, useCallback, useEffect, useMemo, useState } from "react";
import toast from "react-hot-toast";
import { AlertTriangle, Check, ChevronDown, Copy, FolderOpen, Mic, Upload } from "lucide-react";
import { invoke } from "../../../../platform/index.ts";
import type { MixingLineGroup, StudioCharacter } from "./types.ts";
import {
  badgeTooltip,
  displayIdOf,
  firstRevision,
  lineListText,
  searchGroups,
} from "./lineList.ts";
import { notConnected } from "./notConnected.ts";

export interface MixingLineListProps {
  groups: MixingLineGroup[];
  selectedGroup: MixingLineGroup | null;
  setSelectedGroup: (g: MixingLineGroup | null) => void;
  filterStatus: string;
  setFilterStatus: (s: string) => void;
  characters: StudioCharacter[];
  activeCharacterId: number | string;
  setActiveCharacterId: (id: number | string) => void;
  workspacePath: string | null;
  t?: (key: string, vars?: Record<string, string | number>) => string;
  // The native folder opener; the program's `open_folder` unless a test gives its own.
  openFolder?: (path: string) => Promise<unknown>;
}

const openFolderNatively = (path: string) => invoke("open_folder", { path });

const K = "Teams.Studio.Mixing.LineList.";

function StatusIcon({ status }: { status: string | undefined }) {
  if (status === "PENDING_MIX")
    return (
      <span className="flex h-7 w-7 shrink-0 items-center justify-center rounded-md border border-amber-500/40 bg-amber-500/10 text-amber-400">
        <Mic size={14} />
      </span>
    );
  if (status === "COMPLETED")
    return (
      <span className="flex h-7 w-7 shrink-0 items-center justify-center rounded-md border border-emerald-500/40 bg-emerald-500/10 text-emerald-400">
        <Check size={14} />
      </span>
    );
  return (
    <span className="flex h-7 w-7 shrink-0 items-center justify-center rounded-md border border-red-500/40 bg-red-500/10 text-red-400">
      <AlertTriangle size={14} />
    </span>
  );
}

// A long list shows its first cards at once and the rest over the next frames, so opening a
// project of thousands of lines does not hold the page for the whole list.
const FIRST_CARDS = 60;
const CARDS_PER_FRAME = 250;

function useProgressiveCount(total: number): number {
  const [count, setCount] = useState(() => Math.min(total, FIRST_CARDS));
  useEffect(() => {
    setCount(Math.min(total, FIRST_CARDS));
    if (total <= FIRST_CARDS) return;
    let frame = 0;
    const grow = () => {
      setCount((c) => {
        const next = Math.min(total, c + CARDS_PER_FRAME);
        if (next < total) frame = requestAnimationFrame(grow);
        return next;
      });
    };
    frame = requestAnimationFrame(grow);
    return () => cancelAnimationFrame(frame);
  }, [total]);
  return Math.min(count, total);
}

export function MixingLineList(props: MixingLineListProps) {
  const t = props.t ?? lineListText;
  const { groups, selectedGroup, setSelectedGroup, characters } = props;
  const [query, setQuery] = useState("");
  const [charactersOpen, setCharactersOpen] = useState(false);
  const shown = useMemo(() => searchGroups(groups, query), [groups, query]);
  const visible = useProgressiveCount(shown.length);

  const openFolder = async () => {
    if (!props.workspacePath) {
      toast.error("Çalışma dizini bulunamadı. Lütfen önce senkronizasyon yapın.");
      return;
    }
    toast("Klasör açılıyor...");
    try {
      await (props.openFolder ?? openFolderNatively)(props.workspacePath);
    } catch (e) {
      console.error("open_folder failed:", e);
      toast.error("Klasör açılamadı");
    }
  };

  const copyId = useCallback(
    async (group: MixingLineGroup) => {
      const id = displayIdOf(group);
      try {
        await navigator.clipboard.writeText(id);
        toast.success(t(`${K}toasts.id_copied`, { defaultValue: id }));
      } catch (e) {
        console.error("clipboard failed:", e);
        toast.error("Kopyalanamadı");
      }
    },
    [t],
  );

  const filters: Array<[string, string]> = [
    ["PENDING_MIX", t(`${K}filters.pending`)],
    ["COMPLETED", t(`${K}filters.completed`)],
    ["all", t(`${K}filters.all`)],
  ];

  return (
    <div className="flex h-full flex-col gap-2 overflow-hidden p-2 text-zinc-200">
      <div className="flex gap-2">
        <button
          type="button"
          onClick={() => notConnected("Toplu yükleme")}
          className="flex flex-1 items-center justify-center gap-1 rounded bg-purple-600 px-2 py-1.5 text-xs font-bold text-white"
        >
          <Upload size={12} /> {t(`${K}buttons.batch_upload`)}
        </button>
        <button
          type="button"
          onClick={() => void openFolder()}
          className="flex flex-1 items-center justify-center gap-1 rounded bg-zinc-800 px-2 py-1.5 text-xs font-bold"
        >
          <FolderOpen size={12} /> KLASÖRÜ AÇ
        </button>
      </div>
      <input
        type="search"
        value={query}
        onChange={(e) => setQuery(e.target.value)}
        placeholder="Karakter veya metin ara..."
        className="rounded bg-zinc-900 px-2 py-1.5 text-xs outline-none ring-1 ring-white/10 focus:ring-purple-500"
      />
      <div className="text-[10px] font-bold uppercase text-zinc-500">{t(`${K}filters.title`)}</div>
      <div className="flex flex-wrap gap-1">
        {filters.map(([value, label]) => (
          <button
            key={value}
            type="button"
            aria-pressed={props.filterStatus === value}
            onClick={() => props.setFilterStatus(value)}
            className={`min-w-0 flex-auto whitespace-nowrap rounded px-2 py-1 text-[11px] ${
              props.filterStatus === value
                ? "bg-purple-600 text-white"
                : "bg-zinc-800 text-zinc-300"
            }`}
          >
            {label}
          </button>
        ))}
      </div>
      {characters.length > 1 && (
        <div>
          <button
            type="button"
            aria-expanded={charactersOpen}
            onClick={() => setCharactersOpen((o) => !o)}
            className="flex w-full items-center justify-between rounded bg-zinc-900 px-2 py-1 text-[11px]"
          >
            <span>
              Karakterler <span className="text-zinc-500">({characters.length})</span>
            </span>
            <ChevronDown size={12} className={charactersOpen ? "rotate-180" : ""} />
          </button>
          {charactersOpen && (
            <div className="mt-1 flex flex-wrap gap-1">
              {[{ id: "all" as number | string, name: t(`${K}buttons.all_characters`) }]
                .concat(characters.map((c) => ({ id: c.id, name: c.name })))
                .map((c) => (
                  <button
                    key={String(c.id)}
                    type="button"
                    aria-pressed={props.activeCharacterId === c.id}
                    onClick={() => props.setActiveCharacterId(c.id)}
                    className={`rounded px-2 py-0.5 text-[11px] ${
                      props.activeCharacterId === c.id ? "bg-purple-600 text-white" : "bg-zinc-800"
                    }`}
                  >
                    {c.name}
                  </button>
                ))}
            </div>
          )}
        </div>
      )}
      <div className="flex min-h-0 flex-1 flex-col gap-1.5 overflow-y-auto" role="list">
        {shown.length === 0 && (
          <div className="py-6 text-center text-xs text-zinc-500">{t(`${K}empty`)}</div>
        )}
        {shown.slice(0, visible).map((g) => (
          <GroupCard
            key={g.id}
            group={g}
            selected={selectedGroup?.id === g.id}
            onSelect={setSelectedGroup}
            onCopy={copyId}
            t={t}
          />
        ))}
      </div>
    </div>
  );
}

const GroupCard = memo(function GroupCard({
  group: g,
  selected,
  onSelect,
  onCopy,
  t,
}: {
  group: MixingLineGroup;
  selected: boolean;
  onSelect: (g: MixingLineGroup) => void;
  onCopy: (g: MixingLineGroup) => Promise<void>;
  t: (key: string, vars?: Record<string, string | number>) => string;
}) {
  const tooltip = badgeTooltip(g);
  const revision = firstRevision(g);
  const multi = g.type === "SEQUENCE" || g.type === "VIDEO_SEQUENCE";
  return (
    <div
      key={g.id}
      role="listitem"
      data-group-id={g.id}
      onClick={() => onSelect(g)}
      className={`relative cursor-pointer rounded-md border p-2 text-xs ${
        selected ? "border-purple-500 bg-purple-500/10" : "border-white/5 bg-zinc-900"
      }`}
    >
      {selected && <span className="absolute inset-y-0 left-0 w-1 rounded-l bg-purple-500" />}
      <div className="flex items-center gap-2">
        <StatusIcon status={g.status} />
        <span className="min-w-0 flex-1 truncate font-bold">
          {g.characterName || t(`${K}unknown_character`)}
        </span>
        <span
          title={tooltip ?? undefined}
          className="rounded bg-zinc-800 px-1.5 text-[10px] text-zinc-300"
        >
          {g.lines.length}
        </span>
        <button
          type="button"
          title="ID'yi Kopyala"
          aria-label="ID'yi Kopyala"
          onClick={(e) => {
            e.stopPropagation();
            void onCopy(g);
          }}
          className="text-zinc-500 hover:text-white"
        >
          <Copy size={12} />
        </button>
      </div>
      {multi ? (
        <ol className="mt-1 flex flex-col gap-0.5 text-zinc-400">
          {g.lines.map((l, i) => (
            <li key={l.id} className="truncate">
              <span className="mr-1 font-mono text-zinc-600">{String(i + 1).padStart(2, "0")}</span>
              {l.translatedText || ".........."}
            </li>
          ))}
        </ol>
      ) : (
        <p className="mt-1 line-clamp-2 text-zinc-400">{g.representativeLine?.translatedText}</p>
      )}
      {g.type === "ASSET_GROUP" && g.id.startsWith("audio-") && (
        <p className="mt-1 text-[10px] text-sky-400">
          {t(`${K}repeater_hint`, { count: g.lines.length })}
        </p>
      )}
      {revision !== null && (
        <div className="mt-1 rounded border border-red-500/30 bg-red-500/10 p-1 text-[10px]">
          <div className="font-bold text-red-400">REVİZYON TALEBİ</div>
          <div className="text-red-200">{revision}</div>
        </div>
      )}
    </div>
  );
});
