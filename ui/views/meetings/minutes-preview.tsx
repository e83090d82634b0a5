// The minutes as the server composed them: header and record, roll call, agenda items with motions,
// votes by name and remarks, and the attestation.
import { Fragment } from 'preact';
import type { MinutesMotion, MinutesPreview, MinutesSection, NameGroup, Signature } from './minutes-types';
import { motionStatusLabel } from './status';

export function MinutesPreviewPanel({ preview }: { preview: MinutesPreview }) {
  const facts = [preview.body_name, preview.location, preview.scheduled_start].filter(
    (v) => v !== undefined && v !== '',
  );
  // The server's heading isolates the names in it; the facts joined here are isolated one by one.
  const subtitle = preview.heading !== undefined ? <bdi>{preview.heading}</bdi> : <Listed items={facts} by=" | " />;
  const approval = preview.approval;
  return (
    <article
      data-testid="minutes-preview"
      class="mt-6 rounded-lg border border-surface-700 bg-surface-900 p-6 text-sm text-surface-200"
    >
      <h2 class="text-center text-lg font-semibold text-surface-100">{preview.title}</h2>
      {(preview.heading !== undefined || facts.length > 0) && (
        <p class="mt-1 text-center text-xs text-surface-400">{subtitle}</p>
      )}
      {approval && (
        <p
          data-testid="minutes-approval"
          class={`mt-1 text-center text-xs font-semibold ${approval.state === 'approved' ? 'text-emerald-400' : 'text-red-400'}`}
        >
          {approval.label}
        </p>
      )}
      {preview.record.length > 0 && (
        <dl class="mx-auto mt-4 grid max-w-md grid-cols-[max-content_1fr] gap-x-4 gap-y-1 text-xs">
          {preview.record.map((fact) => (
            <div key={fact.label} class="contents">
              <dt class="font-semibold text-surface-300">{fact.label}</dt>
              <dd>{fact.value}</dd>
            </div>
          ))}
        </dl>
      )}
      {preview.sections.map((section, i) => (
        <Section key={i} section={section} />
      ))}
    </article>
  );
}

/** Texts side by side, each an isolate of its own: an override in one reorders none of the others. */
function Listed({ items, by = ', ' }: { items: readonly (string | undefined)[]; by?: string }) {
  return (
    <>
      {items.map((item, i) => (
        <Fragment key={i}>
          {i > 0 && by}
          <bdi>{item}</bdi>
        </Fragment>
      ))}
    </>
  );
}

function Names({ group }: { group: NameGroup }) {
  return (
    <p>
      <strong>{`${group.label}:`}</strong> <Listed items={group.names} />
    </p>
  );
}

function Section({ section }: { section: MinutesSection }) {
  if (section.type === 'roll_call') {
    // A server that sends no groups still sends who was present and who was not.
    const groups =
      section.groups.length > 0
        ? section.groups
        : [
            { key: 'present', label: 'Present', names: section.present },
            { key: 'absent', label: 'Absent', names: section.absent },
          ].filter((g) => g.names.length > 0);
    return (
      <section class="mt-5">
        <h3 class="mb-1 font-semibold text-surface-100">Roll Call</h3>
        {groups.map((g) => (
          <Names key={g.key} group={g} />
        ))}
        <p>{`Quorum: ${section.quorum_line ?? (section.quorum ? 'Yes' : 'No')}`}</p>
      </section>
    );
  }
  if (section.type === 'attestation') {
    return (
      <section class="mt-5" data-testid="minutes-attestation">
        <h3 class="mb-1 font-semibold text-surface-100">Attestation</h3>
        <p class="font-semibold">{section.approval}</p>
        {section.signatures.map((s, i) => (
          <SignatureBlock key={i} signature={s} />
        ))}
      </section>
    );
  }
  if (section.type !== 'agenda_item') return null;
  const number = section.item_number;
  const heading =
    number !== undefined && number !== '' ? (
      <>
        <bdi>{number}</bdi>. <bdi>{section.title}</bdi>
      </>
    ) : (
      section.title
    );
  return (
    <section class="mt-5">
      <h3 class="mb-1 font-semibold text-surface-100">{heading}</h3>
      {section.description && <p class="mb-2">{section.description}</p>}
      {section.motions.map((motion, i) => (
        <MotionBox key={i} motion={motion} />
      ))}
      {section.discussion.map((remark, i) => (
        <p key={i} class="ml-4 mt-1">
          <strong class="text-primary-400">
            [<bdi>{remark.speaker}</bdi>]:
          </strong>{' '}
          <bdi>{remark.text}</bdi>
        </p>
      ))}
    </section>
  );
}

function SignatureBlock({ signature }: { signature: Signature }) {
  return (
    <div class="mt-3">
      <p>{signature.intro}</p>
      <p class="mt-4 w-64 border-b border-surface-500" aria-hidden="true" />
      <p>
        {signature.name === '' ? (
          signature.office
        ) : (
          <>
            <bdi>{signature.name}</bdi>, {signature.office}
          </>
        )}
      </p>
    </div>
  );
}

/** "Passed (Yea: 3, Nay: 1, Abstain: 0, Recused: 1, Absent: 1)", the counts only once voted. */
export function resultLine(motion: MinutesMotion): string {
  const status = motionStatusLabel(motion.status);
  if (!motion.voted) return status;
  const { yea, nay, abstain, recused, absent } = motion;
  return `${status} (Yea: ${yea}, Nay: ${nay}, Abstain: ${abstain}, Recused: ${recused}, Absent: ${absent})`;
}

function MotionBox({ motion }: { motion: MinutesMotion }) {
  return (
    <div data-testid="minutes-motion" class="my-2 ml-4 rounded border border-surface-700 bg-surface-950 p-3">
      <p>
        <strong>MOTION:</strong> <bdi>{motion.text}</bdi>
      </p>
      {motion.moved_by && (
        <p class="text-xs text-surface-400">
          Moved by: <bdi>{motion.moved_by}</bdi> | Seconded by: <bdi>{motion.seconded_by ?? ''}</bdi>
        </p>
      )}
      <p>
        <strong>{`Result: ${resultLine(motion)}`}</strong>
      </p>
      {motion.votes.length > 0 && (
        <div class="ml-4 mt-1 text-xs">
          {motion.votes.map((g) => (
            <Names key={g.key} group={g} />
          ))}
        </div>
      )}
    </div>
  );
}
