// A crash diagnosis as the launcher's doctor answers it, with every optional field empty.
export function diagnosis(kind, over = {}) {
  return {
    rowId: '1.21',
    kind,
    title: 'x',
    explanation: 'x',
    modFile: null,
    modName: null,
    projectId: null,
    dependencyId: null,
    dependencyName: null,
    dependencyProjectId: null,
    modId: null,
    need: null,
    have: null,
    java: null,
    javaSource: null,
    javaPath: null,
    rowLabel: null,
    ...over
  };
}
