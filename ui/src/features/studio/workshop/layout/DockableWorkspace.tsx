// The workshop's panels in four zones: dragged between zones, resized, popped out into
// windows of their own; on a narrow window, tabs instead.
import {
  DndContext,
  PointerSensor,
  useDraggable,
  useDroppable,
  useSensor,
  useSensors,
  type DragEndEvent,
  type DragStartEvent,
} from "@dnd-kit/core";
import clsx from "clsx";
import { ExternalLink, GripVertical } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { fitBottomHeight, fitSideWidths, type LayoutZone, type ZoneId } from "./layoutOps.ts";
import type { DockableWorkspaceProps, PanelMap } from "./types.ts";
import { useWorkshopLayoutStore } from "./layoutStore.ts";
import { MobileWorkspace } from "./MobileWorkspace.tsx";
import { useIsMobile } from "./useIsMobile.ts";
import { usePopOutWindow } from "./usePopOutWindow.ts";
import { ZoneResizeHandle } from "./ZoneResizeHandle.tsx";

// eslint-disable-next-line @typescript-eslint/no-explicit-any
export type { DockableWorkspaceProps, PanelMap } from "./types.ts";

function PanelHeader({ panelId, title }: { panelId: string; title: string }) {
  const { attributes, listeners, setNodeRef } = useDraggable({ id: panelId });
  const popOutPanel = useWorkshopLayoutStore((s) => s.popOutPanel);
  return (
    <div className="flex h-8 shrink-0 items-center gap-2 border-b border-white/10 bg-zinc-900 px-2 text-xs font-bold text-zinc-200">
      <div
        ref={setNodeRef}
        {...listeners}
        {...attributes}
        data-panel-handle={panelId}
        className="flex min-w-0 flex-1 cursor-grab items-center gap-1"
      >
        <GripVertical className="h-3.5 w-3.5 shrink-0 text-zinc-500" aria-hidden />
        <span className="truncate">{title}</span>
      </div>
      <button
        type="button"
        title="Ayrı pencerede aç"
        aria-label="Ayrı pencerede aç"
        onClick={() => popOutPanel(panelId)}
        className="rounded p-1 text-zinc-400 hover:bg-white/10 hover:text-white"
      >
        <ExternalLink className="h-3.5 w-3.5" aria-hidden />
      </button>
    </div>
  );
}

function PanelTab({
  panelId,
  title,
  active,
  onSelect,
}: {
  panelId: string;
  title: string;
  active: boolean;
  onSelect: () => void;
}) {
  const { attributes, listeners, setNodeRef } = useDraggable({ id: panelId });
  return (
    <button
      ref={setNodeRef}
      type="button"
      aria-selected={active}
      data-panel-handle={panelId}
      {...listeners}
      {...attributes}
      role="tab"
      onClick={onSelect}
      className={clsx(
        "h-8 shrink-0 cursor-grab truncate border-r border-white/10 px-3 text-xs font-bold",
        active ? "bg-zinc-800 text-white" : "bg-zinc-900 text-zinc-400 hover:text-zinc-200",
      )}
    >
      {title}
    </button>
  );
}

function ZoneView<P extends object>({
  zoneId,
  zone,
  panelMap,
  panelTitles,
  panelProps,
  popped,
}: DockableWorkspaceProps<P> & { zoneId: ZoneId; zone: LayoutZone; popped: Set<string> }) {
  const setActivePanel = useWorkshopLayoutStore((s) => s.setActivePanel);
  const panels = zone.panels.filter((id) => !popped.has(id) && panelMap[id]);
  const active = panels.includes(zone.activePanelId ?? "") ? zone.activePanelId : panels[0];
  return (
    <section data-zone={zoneId} className="flex h-full min-h-0 w-full min-w-0 flex-col bg-zinc-950">
      {panels.length >= 2 ? (
        <div role="tablist" className="flex shrink-0 overflow-x-auto bg-zinc-900">
          {panels.map((id) => (
            <PanelTab
              key={id}
              panelId={id}
              title={panelTitles[id] ?? id}
              active={id === active}
              onSelect={() => setActivePanel(zoneId, id)}
            />
          ))}
        </div>
      ) : (
        <PanelHeader panelId={panels[0]} title={panelTitles[panels[0]] ?? panels[0]} />
      )}
      <div className="relative min-h-0 flex-1">
        {panels.map((id) => {
          const Panel = panelMap[id];
          const shown = id === active;
          return (
            <div
              key={id}
              data-panel={id}
              aria-hidden={!shown}
              className={clsx(
                "absolute inset-0 overflow-auto",
                shown ? "visible" : "pointer-events-none invisible",
              )}
            >
              <Panel {...panelProps} />
            </div>
          );
        })}
      </div>
    </section>
  );
}

// Each target names its zone in the user's words.
const DROP_TARGETS: Array<{ zone: ZoneId; label: string; place: string }> = [
  { zone: "center", label: "ORTA", place: "inset-0 z-40" },
  { zone: "left", label: "SOL", place: "inset-y-0 left-0 w-1/4 z-50" },
  { zone: "right", label: "SAĞ", place: "inset-y-0 right-0 w-1/4 z-50" },
  { zone: "bottom", label: "ALT", place: "inset-x-0 bottom-0 h-1/4 z-50" },
];

function DropZoneOverlay({ zone, label, place }: { zone: ZoneId; label: string; place: string }) {
  const { setNodeRef, isOver } = useDroppable({ id: zone });
  return (
    <div
      ref={setNodeRef}
      data-drop-zone={zone}
      className={clsx(
        "absolute flex items-center justify-center border-2 border-dashed text-sm font-black tracking-widest",
        place,
        isOver
          ? "border-purple-400 bg-purple-600/40 text-white opacity-100"
          : "border-white/30 bg-zinc-800/40 text-zinc-300 opacity-50",
      )}
    >
      {label}
    </div>
  );
}

function PoppedOutPanel<P extends object>({
  panelId,
  panelMap,
  panelProps,
}: {
  panelId: string;
  panelMap: PanelMap<P>;
  panelProps: P;
}) {
  const dockPoppedOutPanel = useWorkshopLayoutStore((s) => s.dockPoppedOutPanel);
  const { portal } = usePopOutWindow(panelId, () => dockPoppedOutPanel(panelId));
  const Panel = panelMap[panelId];
  if (!Panel) return null;
  return portal(
    <div data-popped-out={panelId} className="h-full bg-zinc-950">
      <Panel {...panelProps} />
    </div>,
  );
}

function useWidth() {
  const ref = useRef<HTMLDivElement>(null);
  const [size, setSize] = useState({ width: 0, height: 0 });
  useEffect(() => {
    const node = ref.current;
    if (!node) return;
    const measure = () => setSize({ width: node.clientWidth, height: node.clientHeight });
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(node);
    return () => observer.disconnect();
  }, []);
  return { ref, ...size };
}

function DesktopWorkspace<P extends object>(props: DockableWorkspaceProps<P>) {
  const layout = useWorkshopLayoutStore((s) => s.layout);
  const poppedOut = useWorkshopLayoutStore((s) => s.poppedOutPanels);
  const draggedPanel = useWorkshopLayoutStore((s) => s.draggedPanel);
  const setDraggedPanel = useWorkshopLayoutStore((s) => s.setDraggedPanel);
  const dockPanel = useWorkshopLayoutStore((s) => s.dockPanel);
  const sensors = useSensors(useSensor(PointerSensor, { activationConstraint: { distance: 8 } }));
  const { ref, width, height } = useWidth();

  const popped = new Set(poppedOut.map((p) => p.panelId));
  const drawn = (zone: ZoneId) =>
    layout[zone].isVisible &&
    layout[zone].panels.some((id) => !popped.has(id) && props.panelMap[id]);
  const fitted = fitSideWidths(
    width,
    drawn("left") ? layout.left.size : null,
    drawn("right") ? layout.right.size : null,
  );

  const bottomHeight = fitBottomHeight(height, layout.bottom.size);

  const onDragStart = (event: DragStartEvent) => setDraggedPanel(String(event.active.id));
  const onDragEnd = (event: DragEndEvent) => {
    if (event.over) dockPanel(String(event.active.id), event.over.id as ZoneId);
    setDraggedPanel(null);
  };
  const zoneView = (zone: ZoneId) => (
    <ZoneView {...props} zoneId={zone} zone={layout[zone]} popped={popped} />
  );

  return (
    <DndContext
      sensors={sensors}
      onDragStart={onDragStart}
      onDragEnd={onDragEnd}
      onDragCancel={() => setDraggedPanel(null)}
    >
      <div
        ref={ref}
        data-testid="dockable-workspace"
        className="relative flex h-full w-full flex-col overflow-hidden"
      >
        <div className="flex min-h-0 flex-1">
          {drawn("left") && (
            <>
              <div style={{ width: fitted.left }} className="h-full shrink-0">
                {zoneView("left")}
              </div>
              <ZoneResizeHandle zone="left" shownSize={fitted.left} />
            </>
          )}
          <div data-center className="h-full min-w-0 flex-1">
            {drawn("center") && zoneView("center")}
          </div>
          {drawn("right") && (
            <>
              <ZoneResizeHandle zone="right" shownSize={fitted.right} />
              <div style={{ width: fitted.right }} className="h-full shrink-0">
                {zoneView("right")}
              </div>
            </>
          )}
        </div>
        {drawn("bottom") && (
          <>
            <ZoneResizeHandle zone="bottom" shownSize={bottomHeight} />
            <div style={{ height: bottomHeight }} className="max-h-[60%] w-full shrink-0">
              {zoneView("bottom")}
            </div>
          </>
        )}
        {draggedPanel !== null && DROP_TARGETS.map((t) => <DropZoneOverlay key={t.zone} {...t} />)}
      </div>
      {poppedOut.map((p) => (
        <PoppedOutPanel
          key={p.panelId}
          panelId={p.panelId}
          panelMap={props.panelMap}
          panelProps={props.panelProps}
        />
      ))}
    </DndContext>
  );
}

export function DockableWorkspace<P extends object>(props: DockableWorkspaceProps<P>) {
  const isMobile = useIsMobile();
  return isMobile ? <MobileWorkspace {...props} /> : <DesktopWorkspace {...props} />;
}
